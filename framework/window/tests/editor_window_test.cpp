// The window shell where no window can open. The shell with a real X server
// is tested end to end under Xvfb (tests/e2e).
#include "framework/window/editor_window.hpp"

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "framework/window/scripted_context.hpp"

namespace drovmere {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // Keeps the old value before changing it, so the destructor can put it back; a null `value`
  // unsets the variable rather than setting it to an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value == nullptr) unsetenv(name);
    else setenv(name, value, 1);
  }
  // A variable that was unset before (no `old_`) is unset again rather than left at the test's
  // value.
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Borrowed, not copied: the name must outlive this object, as the literals passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

// Counts the glue's build and frame callbacks, so a test can check the shell never reached them;
// the geometry is shared so its open flag can be read after the run.
struct Probe {
  EditorGlue glue;
  int builds = 0;
  int frames = 0;
  Probe() {
    glue.request.title = "Probe";
    glue.geometry = std::make_shared<SharedWindowGeometry>();
    glue.build = [this](gui::Context&, std::shared_ptr<GuiContextHandle>) { ++builds; };
    glue.frame = [this](gui::Context&) { ++frames; };
  }
};

TEST(EditorWindow, WithoutADisplayItFailsWithAReason) {
  struct Case {
    const char* name;
    const char* display;  // null: unset
  };
  const Case cases[] = {
      {"no DISPLAY", nullptr},
      {"a display nobody serves", ":4711"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are put back at the end of each iteration, when these ScopedEnv objects are
    // destroyed.
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    Probe probe;
    gui::RecordingParamSetter setter;
    EditorWindow window;
    const WindowRunResult result = window.run(probe.glue, setter, {});
    EXPECT_EQ(result.end, WindowEnd::failed);
    EXPECT_NE(result.error.find("no display"), std::string::npos) << result.error;
    EXPECT_NE(result.error.find("X11"), std::string::npos) << "the window system's own words: " << result.error;
    EXPECT_EQ(probe.builds, 0);
    EXPECT_EQ(probe.frames, 0);
    EXPECT_FALSE(probe.glue.geometry->get().open);
  }
}

TEST(EditorWindow, AStopRequestedBeforehandEndsTheRunAtOnce) {
  Probe probe;
  gui::RecordingParamSetter setter;
  EditorWindow window;
  // The request is made on another thread and joined before any run, so it is already set when run
  // starts.
  std::thread other([&] { window.request_close(); });
  other.join();
  EXPECT_TRUE(window.close_requested());
  // Two runs show that a run does not consume the close request: each ends with stop_requested and
  // no error.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    const WindowRunResult result = window.run(probe.glue, setter, {});
    EXPECT_EQ(result.end, WindowEnd::stop_requested) << "the request stays";
    EXPECT_TRUE(result.error.empty());
  }
  EXPECT_EQ(probe.builds, 0);
}

TEST(EditorWindow, ADisplayScaleThatIsNoScaleIsRefused) {
  // Zero, a negative and an infinite scale must each fail, with an error that names the display
  // scale.
  for (const double scale : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(scale);
    Probe probe;
    gui::RecordingParamSetter setter;
    EditorWindow window;
    WindowOptions options;
    options.dpi_scale = scale;
    const WindowRunResult result = window.run(probe.glue, setter, options);
    EXPECT_EQ(result.end, WindowEnd::failed);
    EXPECT_NE(result.error.find("display scale"), std::string::npos) << result.error;
  }
}

}  // namespace
}  // namespace drovmere
