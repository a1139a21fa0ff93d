#pragma once
// What an editor hands the window shell: the window it asks for, where the
// shell keeps the window's current size, the callback run each time the
// window opens, the callback run for every frame, and the cheap check the
// shell makes between frames.
//
// Nothing here needs a window library, so an editor builds its glue (and its
// tests) without linking one; the window shell itself is `EditorWindow`.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "framework/params/param_setter.hpp"
#include "framework/window/gui_context.hpp"

namespace drovmere {

// How the sizes of a window request are counted: logical units are pixels
// divided by the display scale; physical units are pixels.
enum class WindowSizeUnit : std::uint8_t { logical = 0, physical = 1 };

struct WindowSizeF32 {
  float width = 0.0f;
  float height = 0.0f;
};

struct WindowSizeU32 {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The OpenGL context and framebuffer the window asks for.
struct OpenGlSettings {
  std::uint8_t version_major = 3;
  std::uint8_t version_minor = 2;
  bool core_profile = true;
  std::uint8_t red_bits = 8;
  std::uint8_t green_bits = 8;
  std::uint8_t blue_bits = 8;
  std::uint8_t alpha_bits = 8;
  std::uint8_t depth_bits = 24;
  std::uint8_t stencil_bits = 8;
  std::uint8_t samples = 0;      // multisample buffers
  bool srgb_capable = true;      // the framebuffer may convert; the shell never turns that on
  bool double_buffered = true;
  bool vsync = false;
};

struct WindowRequest {
  std::string title;
  WindowSizeUnit size_unit = WindowSizeUnit::logical;
  std::optional<WindowSizeF32> smallest_size;
  std::optional<WindowSizeF32> largest_size;
  WindowSizeU32 initial_size{640, 480};
  // The width, in points, of what the window must always show whole; none
  // when nothing must. With it, pixels per point (display scale x zoom) are
  // held so that this width, with the window manager's frame beside it,
  // fits the work area of the monitor the window is on (`fit_window`; a
  // display scale that would not fit at zoom 1 is lowered to the
  // largest that does, with a log line), and the window is never narrower
  // than this width at the pixels per point it is drawn at.
  std::optional<float> content_width;
  // Settings other window shells read; this shell keeps them and ignores them.
  std::array<bool, 4> switches{true, true, true, true};
  std::array<std::uint8_t, 2> further_settings{1, 4};
  // The shortest time between the starts of two frames: requests to repaint
  // at once are served at this pace.
  std::chrono::nanoseconds frame_interval{15'625'000};
  OpenGlSettings opengl;
};

// The window's current size and scale as the shell last saw it.
struct WindowGeometry {
  double logical_width = 0.0;   // pixels / display scale
  double logical_height = 0.0;
  float scale_factor = 1.0f;    // the display scale
  bool open = false;
};

// A `WindowGeometry` shared between the editor and the shell. Any thread.
class SharedWindowGeometry {
 public:
  SharedWindowGeometry() = default;
  explicit SharedWindowGeometry(WindowGeometry initial) : value_(initial) {}

  [[nodiscard]] WindowGeometry get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  void set(const WindowGeometry& value) {
    std::lock_guard lock(mutex_);
    value_ = value;
  }

 private:
  mutable std::mutex mutex_;
  WindowGeometry value_;
};

// The editor's way to the host while its window is open: the parameter
// setter that begins, sets (normalised) and ends parameter changes. Window
// thread. A new handle comes with every opening; a kept handle stays usable
// after the window closes, as long as the host that made it runs.
class GuiContextHandle {
 public:
  explicit GuiContextHandle(ParamSetter& setter) noexcept : setter_(&setter) {}
  [[nodiscard]] ParamSetter& param_setter() const noexcept { return *setter_; }

 private:
  ParamSetter* setter_;
};

// Window thread, each time the window opens, before its first frame.
using EditorBuildCallback = std::function<void(gui::Context&, std::shared_ptr<GuiContextHandle>)>;
// Window thread, once per frame.
using EditorFrameCallback = std::function<void(gui::Context&)>;
// The host's thread that would have run the window, once, when the window
// cannot open (no display, no OpenGL context): the editor does without a GUI
// what it would have done at opening, through the host's parameter setter.
using EditorWithoutWindowCallback = std::function<void(std::shared_ptr<GuiContextHandle>)>;
// Window thread, between frames, every `EditorGlue::poll_interval` while the
// window is open: whether a frame is needed now for something that reaches
// the editor other than through the window (input, resizes and repaint
// requests wake the shell by themselves). It runs outside any frame, with no
// GUI context, and must be cheap: an idle window runs it and nothing else.
using EditorPollCallback = std::function<bool()>;
// Any thread but the audio thread, once, when the audio side has stopped for
// good while the editor lives (a failure, or its server went away) and no
// block runs any more: the editor stops sending to it.
using EditorAudioStoppedCallback = std::function<void()>;

struct EditorGlue {
  WindowRequest request;
  // Where the shell keeps the window's size and scale; may be null.
  std::shared_ptr<SharedWindowGeometry> geometry;
  EditorBuildCallback build;  // may be empty
  EditorFrameCallback frame;  // may be empty
  EditorWithoutWindowCallback without_window;  // may be empty
  EditorPollCallback poll;  // may be empty: then only the window's own events bring frames
  EditorAudioStoppedCallback audio_stopped;  // may be empty
  // The pace of `poll`, from the window's opening on. A frame counts as a
  // poll (the next comes an interval after it), and a poll waits up to
  // 5 ms for a frame due then.
  std::chrono::nanoseconds poll_interval{20'000'000};
};

}  // namespace drovmere
