// A small program built on the framework's window shell, for the end-to-end
// window tests: it opens a window, paints a known scene and prints on
// standard output, one line each, what it receives.
//
// Usage: window_probe [--title T] [--dpi-scale S] [--font FILE]
//
// The scene, in points (see window_probe_scene.hpp): a background, an 8x8
// premultiplied texture painted eight times larger with nearest and with
// linear filtering, rounded rectangles (opaque, translucent, outlined), a
// square on the foreground layer, a clipped texture, and text in the
// installed font.
//
// Lines printed: "open"; "font installed|refused"; "frame 1" for the first
// frame; "key <name> down|repeat|up [ctrl] [shift] [alt]"; "text <utf8>";
// "wheel <dx> <dy>"; "button <primary|secondary|middle> down|up <x> <y>
// clicks <n>"; "gone"; "focus <0|1>"; "delayed <seconds>" for the frame a
// delayed repaint brought (key R asks for one); "zoom <z>" when a frame sees
// a new zoom (key Z asks for zoom 2 and the window to follow); "frames <n>"
// (key F: the frames run so far); "polls <n>" (key Q: the polls run so far);
// "polled frame" for the frame the poll asked for (key P: the poll answers
// yes once, 0.3 s later); "steady <f> frames <p> polls" after frames asked
// for at a steady pace for a while (key W), with the frames and polls run
// meanwhile; "geometry <width> <height> <scale> open|closed"
// (key G: the shared window geometry); "refused <window> <damage> <major>"
// (key E: two requests the X server refuses, see refuse_x_requests); at the
// end "end closed", "end stop_requested" or "end failed: <reason>".
//
// SIGTERM ends the run through request_close from the signal handler;
// SIGUSR1 through request_close from a thread of its own.

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "framework/params/param_setter.hpp"
#include "framework/window/editor_window.hpp"
#include "tests/e2e/window_probe_scene.hpp"

// Last: Xlib's macros (None, Bool, Status) stay out of the code above.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace drovmere;
using namespace drovmere::gui;
namespace scene = drovmere::e2e::probe_scene;

EditorWindow* g_window = nullptr;

void on_term(int) { g_window->request_close(); }

void print(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string modifier_words(const Modifiers& m) {
  std::string s;
  if (m.ctrl) s += " ctrl";
  if (m.shift) s += " shift";
  if (m.alt) s += " alt";
  return s;
}

std::string number(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(v));
  return buffer;
}

void print_event(const InputEvent& event) {
  std::visit(
      [](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, KeyEvent>) {
          const char* what = !e.pressed ? "up" : (e.repeat ? "repeat" : "down");
          print("key " + std::string(key_name(e.key)) + " " + what + modifier_words(e.modifiers));
        } else if constexpr (std::is_same_v<T, TextEvent>) {
          print("text " + e.text);
        } else if constexpr (std::is_same_v<T, WheelEvent>) {
          print("wheel " + number(e.delta.x) + " " + number(e.delta.y));
        } else if constexpr (std::is_same_v<T, PointerButtonEvent>) {
          static const char* const NAMES[] = {"primary", "secondary", "middle"};
          print("button " + std::string(NAMES[static_cast<int>(e.button)]) + (e.pressed ? " down " : " up ") +
                number(e.pos.x) + " " + number(e.pos.y) + " clicks " + std::to_string(e.clicks));
        } else if constexpr (std::is_same_v<T, PointerGoneEvent>) {
          print("gone");
        }
      },
      event);
}

std::string hex(unsigned long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "0x%lx", value);
  return buffer;
}

// Key E: two requests the X server refuses, made on a connection of the
// probe's own (Xlib has one error handler for all the process's
// connections): a window destroyed a second time (a core request) and a
// damage object destroyed that was never made (an extension's request).
// Prints "refused <window> <damage> <damage's major opcode>", the ids in hex.
void refuse_x_requests() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    print("refused nothing: no display");
    return;
  }
  const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, window);
  XDestroyWindow(display, window);
  int major = 0, first_event = 0, first_error = 0;
  const Damage damage = XAllocID(display);
  if (XQueryExtension(display, "DAMAGE", &major, &first_event, &first_error) == True &&
      XDamageQueryExtension(display, &first_event, &first_error) == True) {
    XDamageDestroy(display, damage);
  }
  XSync(display, False);
  print("refused " + hex(window) + " " + hex(damage) + " " + std::to_string(major));
  XCloseDisplay(display);
}

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Probe {
  std::shared_ptr<SharedWindowGeometry> geometry = std::make_shared<SharedWindowGeometry>();
  std::vector<std::uint8_t> font;
  std::optional<TextureId> nearest;
  std::optional<TextureId> linear;
  std::uint64_t frames = 0;
  bool focused = false;
  float zoom = 1.0f;
  std::optional<double> delayed_since;
  std::uint64_t polls = 0;
  std::optional<std::chrono::steady_clock::time_point> poll_yes_at;  // key P
  // Key W: frames at a steady pace from this input time on, and the frames
  // and polls run when it began.
  std::optional<double> steady_since;
  std::uint64_t steady_frames = 0;
  std::uint64_t steady_polls = 0;
  bool polled = false;  // the poll said yes; the next frame is its

  // Between frames: yes once, when the time key P set has come.
  bool poll() {
    ++polls;
    if (!poll_yes_at || std::chrono::steady_clock::now() < *poll_yes_at) return false;
    poll_yes_at.reset();
    polled = true;
    return true;
  }

  void frame(Context& ctx) {
    const FrameInput& in = ctx.input();
    if (++frames == 1) print("frame 1");
    if (std::exchange(polled, false) && in.events.empty()) print("polled frame");
    if (in.window_focused != focused) {
      focused = in.window_focused;
      print(std::string("focus ") + (focused ? "1" : "0"));
    }
    if (in.zoom_factor != zoom) {
      zoom = in.zoom_factor;
      print("zoom " + number(zoom));
    }
    if (steady_since) {
      if (in.time - *steady_since < scene::STEADY_SECONDS) {
        ctx.request_repaint_after(scene::STEADY_PACE_SECONDS);
      } else {
        print("steady " + std::to_string(frames - steady_frames) + " frames " + std::to_string(polls - steady_polls) +
              " polls");
        steady_since.reset();
      }
    }
    if (delayed_since && in.events.empty()) {
      print("delayed " + number(static_cast<float>(in.time - *delayed_since)));
      delayed_since.reset();
    }
    for (const InputEvent& event : in.events) {
      print_event(event);
      if (const auto* key = std::get_if<KeyEvent>(&event); key != nullptr && key->pressed && !key->repeat) {
        if (key->key == Key::r) {
          delayed_since = in.time;
          ctx.request_repaint_after(scene::DELAY_SECONDS);
        } else if (key->key == Key::g) {
          const WindowGeometry g = geometry->get();
          print("geometry " + number(static_cast<float>(g.logical_width)) + " " +
                number(static_cast<float>(g.logical_height)) + " " + number(g.scale_factor) + " " +
                (g.open ? "open" : "closed"));
        } else if (key->key == Key::f) {
          print("frames " + std::to_string(frames));
        } else if (key->key == Key::q) {
          print("polls " + std::to_string(polls));
        } else if (key->key == Key::w) {
          steady_since = in.time;
          steady_frames = frames;
          steady_polls = polls;
          ctx.request_repaint_after(scene::STEADY_PACE_SECONDS);
        } else if (key->key == Key::p) {
          poll_yes_at = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        } else if (key->key == Key::e) {
          refuse_x_requests();
        } else if (key->key == Key::z) {
          ctx.set_zoom_factor(2.0f);
          ctx.request_window_size(2520.0f, 1800.0f);
        }
      }
    }
    paint(ctx);
  }

  void paint(Context& ctx) {
    const std::vector<std::uint8_t> image = scene::texture_image();
    const ImageView view{scene::TEXTURE_SIZE, scene::TEXTURE_SIZE, image};
    if (!nearest || !ctx.texture_size(*nearest)) {
      nearest = ctx.allocate_texture("nearest", view, TextureFilter::nearest);
      linear = ctx.allocate_texture("linear", view, TextureFilter::linear);
    }
    const Rect all = ctx.input().root_rect;
    const Rect whole_uv{0, 0, 1, 1};
    // Painted first on the foreground layer, shown over the main layer.
    ctx.fill_rounded_rect(Layer::foreground, scene::FOREGROUND_RECT, 0.0f, scene::FOREGROUND, std::nullopt, all);
    ctx.fill_rounded_rect(Layer::main, all, 0.0f, scene::BACKGROUND, std::nullopt, all);
    ctx.paint_texture(Layer::main, *nearest, scene::NEAREST_RECT, whole_uv, all);
    ctx.paint_texture(Layer::main, *linear, scene::LINEAR_RECT, whole_uv, all);
    ctx.fill_rounded_rect(Layer::main, scene::OPAQUE_RECT, scene::RADIUS, scene::OPAQUE, std::nullopt, all);
    ctx.fill_rounded_rect(Layer::main, scene::TRANSLUCENT_RECT, scene::RADIUS, scene::TRANSLUCENT, std::nullopt, all);
    ctx.fill_rounded_rect(Layer::main, scene::OUTLINED_RECT, scene::RADIUS, scene::OPAQUE,
                          Stroke{scene::OUTLINE_WIDTH, scene::OUTLINE}, all);
    // The clip cuts the texture painted across its edge.
    ctx.paint_texture(Layer::main, *nearest, scene::CLIPPED_RECT, whole_uv, scene::CLIP);
    ctx.paint_text(Layer::main, scene::TEXT_AT, scene::TEXT_SIZE, scene::TEXT_COLOUR, scene::TEXT, all);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Window Probe";
  double dpi_scale = 1.0;
  const char* font_path = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--title") title = argv[i + 1];
    else if (option == "--dpi-scale") dpi_scale = std::atof(argv[i + 1]);
    else if (option == "--font") font_path = argv[i + 1];
  }

  EditorWindow window;
  g_window = &window;
  // SIGUSR1 waits for the stop thread; block it before any thread starts.
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, nullptr);
  std::thread stopper([&window, usr1] {
    int sig = 0;
    sigwait(&usr1, &sig);
    window.request_close();
  });
  stopper.detach();
  struct sigaction term {};
  term.sa_handler = on_term;
  sigaction(SIGTERM, &term, nullptr);

  Probe probe;
  if (font_path != nullptr) probe.font = read_file(font_path);
  EditorGlue glue;
  glue.request.title = title;
  glue.request.initial_size = {1260, 900};
  glue.request.smallest_size = WindowSizeF32{1260, 900};
  glue.request.largest_size = WindowSizeF32{2520, 1800};
  glue.geometry = probe.geometry;
  glue.build = [&probe](Context& ctx, std::shared_ptr<GuiContextHandle>) {
    print("open");
    if (!probe.font.empty()) print(ctx.install_font("probe", probe.font) ? "font installed" : "font refused");
  };
  glue.frame = [&probe](Context& ctx) { probe.frame(ctx); };
  glue.poll = [&probe] { return probe.poll(); };

  ImmediateParamSetter setter;
  WindowOptions options;
  options.dpi_scale = dpi_scale;
  const WindowRunResult result = window.run(glue, setter, options);
  switch (result.end) {
    case WindowEnd::closed: print("end closed"); return 0;
    case WindowEnd::stop_requested: print("end stop_requested"); return 0;
    case WindowEnd::failed: print("end failed: " + result.error); return 3;
  }
  return 4;
}
