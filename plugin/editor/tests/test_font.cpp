// The editor's tests stand in for the program's embedded font: the editor
// installs whatever bytes this gives, and the tests check what arrived.

#include "plugin/editor/editor_font.hpp"
#include "plugin/editor/tests/editor_test_support.hpp"

namespace drovmere {

std::span<const std::uint8_t> embedded_font_bytes() noexcept { return editor_test::TEST_FONT_BYTES; }

}  // namespace drovmere
