// The log line of a refused X request. The watch itself, with a real X
// server, is tested end to end under Xvfb (tests/e2e).
#include "framework/window/x_window_watch.hpp"

#include <string>

#include <gtest/gtest.h>

namespace drovmere {
namespace {

// Each case passes one XErrorReport to x_error_sentence and compares the whole sentence it
// returns, so a change to wording, order or number format fails here.
TEST(XErrorSentence, NamesTheRequestTheErrorAndTheResource) {
  struct Case {
    const char* name;
    // Its fields, as the initializers below fill them: error code, error text, major opcode, minor
    // opcode, request name, resource id.
    XErrorReport report;
    std::string expected;
  };
  // From the expected sentences: a minor opcode of 0 is left out, an empty request name becomes
  // "request", empty error text becomes "error" and its code, and the resource id is written in
  // lowercase hex.
  const Case cases[] = {
      {"a core request: no minor opcode",
       {3, "BadWindow (invalid Window parameter)", 4, 0, "X_DestroyWindow", 0x200007},
       "The X server refused a request: X_DestroyWindow (major 4): BadWindow (invalid Window parameter), "
       "resource 0x200007"},
      {"an extension's request: its name and the minor opcode",
       {9, "BadDrawable (invalid Pixmap or Window parameter)", 130, 3, "MIT-SHM X_ShmPutImage", 0x200007},
       "The X server refused a request: MIT-SHM X_ShmPutImage (major 130, minor 3): BadDrawable (invalid Pixmap "
       "or Window parameter), resource 0x200007"},
      {"an extension's error and a request Xlib cannot name",
       {171, "GLXBadWindow", 150, 99, "", 0x200009},
       "The X server refused a request: request (major 150, minor 99): GLXBadWindow, resource 0x200009"},
      {"an error Xlib has no text for",
       {200, "", 4, 0, "X_DestroyWindow", 0},
       "The X server refused a request: X_DestroyWindow (major 4): error 200, resource 0x0"},
      {"the largest resource id",
       {2, "BadValue (integer parameter out of range for operation)", 1, 0, "X_CreateWindow", 0xffffffffUL},
       "The X server refused a request: X_CreateWindow (major 1): BadValue (integer parameter out of range for "
       "operation), resource 0xffffffff"},
  };
  for (const Case& c : cases) {
    // All cases share one EXPECT_EQ, so the trace adds the case's name to any failure to show
    // which case it was.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(x_error_sentence(c.report), c.expected);
  }
}

}  // namespace
}  // namespace drovmere
