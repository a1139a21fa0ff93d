#pragma once
// What a host needs of a window shell: run an editor's window until it ends,
// and a stop that any thread, also a signal handler, may ask for.
//
// The standalone runner is written against this interface and so links no
// window library; a program hands it the real shell (`EditorWindow`), and
// tests a scripted one. Nothing here needs a window library.

#include <cstdint>
#include <functional>
#include <string>

#include "framework/params/param_setter.hpp"
#include "framework/window/editor_glue.hpp"

namespace drovmere {

struct WindowOptions {
  double dpi_scale = 1.0;  // the display scale: pixels per logical unit at zoom 1
  // Called on the window's thread, from inside a window-system call, when the
  // connection to the display is lost, with a sentence that says so. It must
  // not return: it ends the process. Without it the process ends with
  // status 1 after that sentence on standard error.
  std::function<void(const std::string& why)> display_lost;
};

enum class WindowEnd : std::uint8_t {
  closed,          // the user closed the window, or another program destroyed it
  stop_requested,  // request_close() (before or while the window was open)
  failed,          // the window could not open; `error` says why
};

struct WindowRunResult {
  WindowEnd end = WindowEnd::closed;
  std::string error;  // for `failed`: a sentence for the log
};

class WindowShell {
 public:
  virtual ~WindowShell() = default;

  // Opens the window of `glue`, runs it and returns why it ended. The
  // parameter changes the editor makes through its GuiContextHandle go to
  // `setter`, which must outlive every handle given out. Returns `failed`
  // without running anything when the window cannot open.
  // Main thread only; one run at a time.
  [[nodiscard]] virtual WindowRunResult run(const EditorGlue& glue, ParamSetter& setter,
                                            const WindowOptions& options) = 0;

  // Ends the run at its next wake-up, or makes the next run return at once.
  // Stays requested. Any thread, also a signal handler: async-signal-safe,
  // never blocks.
  virtual void request_close() noexcept = 0;
};

}  // namespace drovmere
