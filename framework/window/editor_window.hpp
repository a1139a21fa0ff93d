#pragma once
// The window shell: opens an editor's window (GLFW on X11, an OpenGL 3.2 core
// context, Dear ImGui drawing) and runs its frames until the window is closed
// or a stop is requested.
//
// How a host uses it (the standalone runner does, through `WindowShell`), on
// the main thread, once the audio runs:
//
//   EditorWindow window;            // before the signal handlers that stop it
//   // Ctrl-C, SIGTERM, SIGHUP: window.request_close() from the handler
//   WindowRunResult result = window.run(*editor->glue(), setter, {dpi_scale});
//   if (result.end == WindowEnd::failed) log result.error and keep playing
//   headless until the host's own stop; then stop the audio.
//
// `closed` means the user closed the window (its close button, i.e. the
// WM_DELETE_WINDOW request), or another program destroyed it (logged): the
// host then stops as after Ctrl-C. The window does not close when the audio
// stops by itself: the user may still want to save the patch.
//
// Requests the X server refuses while the window runs are logged (request,
// error, resource) and the run goes on; Xlib's default handler, which ends
// the process, is kept out for the run.
//
// One opening of the window per `run`: GLFW is started and ended with it, the
// build callback runs once after the window and its context exist, then the
// frame callback for every frame. When the window loses the keyboard focus,
// GLFW reports every key and button still held as released.
//
// No frame is drawn or swapped at a size beyond the window's limits, whoever
// resized the window: the size its drawing area takes after each swap is
// asked of the X server first, with the server grabbed under Mesa's OpenGL
// (editor_window.cpp, fix_drawable_size).
//
// Frames run when input arrives, when the editor asked for a repaint (at once:
// no sooner than the request's frame interval after the last frame; or after
// a delay), when the window was resized or uncovered, when the editor's poll
// (at the glue's poll interval, outside any frame; a frame counts as a poll,
// and a poll waits up to 5 ms for a frame due then) answers that one is
// needed, and once at opening. Between frames the thread sleeps in poll() on
// the X connection and the stop pipe, waking only for the editor's poll: an
// idle window draws nothing and takes next to no CPU.
//
// The window with the frame its window manager draws around it (title bar,
// borders: _NET_FRAME_EXTENTS, 0 without a window manager) keeps within the
// work area of the monitor it is on, at every size it takes and is asked to
// take (`fit_window`, window_limits.hpp). The window is made hidden and
// shown once it has its limits, the frame asked of the window manager first
// (its answer waited for 200 ms at most, by the shell's own clock; without
// one the window is fitted without a frame), and shown without waiting for
// the window manager to put it on screen: nothing on the way to the first
// frame waits on the window manager without a bound of the shell's own. A
// frame that arrives or changes later is followed, so that the fitting
// settles after a few changes whatever frames the window manager answers
// (`FrameFollower`: once a smaller frame drawn in answer to the window's own
// limits has brought a larger one back, the limits are made for a frame
// covering every frame seen, until another monitor or a zoom the user asks
// for starts the count afresh). The limits are handed to the window manager only when
// they change. Frame extents that would take more than half of the work area
// across or down are another program's nonsense: they are ignored, and the
// first such is logged.
//
// Inside a frame the editor sees a `gui::Context`: pixels per point = the
// display scale x the zoom factor, at most MAX_PIXELS_PER_POINT and, for a
// request with a content width, no more than fits that width, with the
// frame beside it, into the work area; the window's logical sizes are
// pixels / the display scale. Textures are GL textures holding premultiplied
// RGBA8 (GL filtering as asked, clamped to the edge) painted with
// premultiplied blending; the framebuffer is never put in sRGB mode, so
// texture bytes reach the screen unchanged.

#include <atomic>

#include "framework/params/param_setter.hpp"
#include "framework/window/editor_glue.hpp"
#include "framework/window/window_shell.hpp"

namespace drovmere {

class EditorWindow final : public WindowShell {
 public:
  EditorWindow();
  ~EditorWindow() override;
  EditorWindow(const EditorWindow&) = delete;
  EditorWindow& operator=(const EditorWindow&) = delete;

  // Opens the window of `glue`, runs it and returns why it ended. The
  // parameter changes the editor makes through its GuiContextHandle go to
  // `setter`, which must outlive every handle given out. Returns `failed`
  // without running anything when there is no display to open, no OpenGL
  // context of the requested version and profile, or no window.
  // Main thread only (GLFW); one run at a time.
  [[nodiscard]] WindowRunResult run(const EditorGlue& glue, ParamSetter& setter,
                                    const WindowOptions& options) override;

  // Ends the run at its next wake-up, or makes the next run return at once.
  // Stays requested. Any thread, also a signal handler: one atomic store and
  // one write to a pipe.
  void request_close() noexcept override;
  [[nodiscard]] bool close_requested() const noexcept {
    return close_.load(std::memory_order_acquire);
  }

 private:
  std::atomic<bool> close_{false};
  int wake_read_ = -1;
  int wake_write_ = -1;
};

}  // namespace drovmere
