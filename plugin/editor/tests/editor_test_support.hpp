#pragma once
// Shared pieces of the editor's tests: an editor over a real parameter set
// and link, run through the scripted GUI context with a recording parameter
// setter; patch files in a private directory; the editor's log lines; the
// editor-to-audio ring's messages.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "framework/log.hpp"
#include "framework/window/scripted_context.hpp"
#include "plugin/editor/editor_frame.hpp"
#include "plugin/editor/editor_handle.hpp"
#include "plugin/editor/patch_commands.hpp"
#include "plugin/link/link.hpp"
#include "plugin/link/link_ring.hpp"
#include "plugin/preset/patch_writer.hpp"

namespace drovmere::editor_test {

// Ctrl held: on Linux also the platform's shortcut modifier.
inline constexpr gui::Modifiers CTRL{.ctrl = true, .command = true};

// The editor's log lines while it lives, as "<level> [<target>] <text>".
class LogCapture {
 public:
  LogCapture() : logger_(get_logger(EDITOR_LOG_TARGET)) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_);
    sink_->set_pattern("%l [%n] %v");
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() { logger_->sinks().pop_back(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(stream_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::ostringstream stream_;
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// A patch that differs from the default one in a sound value and a pattern.
inline Patch changed_patch() {
  Patch patch;
  patch.name = "Changed";
  patch.values[0] = 800.0f;
  patch.sequence->patterns[0].length = 5;
  patch.sequence->patterns[1].swing = 300;
  return patch;
}

// One editor over a fresh parameter set and link whose --preset path, when
// there is one, lies in a private directory of the test.
class EditorTest : public ::testing::Test {
 protected:
  EditorTest() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("drovmere_editor_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~EditorTest() override { std::filesystem::remove_all(dir_); }

  // Builds the editor; `file` names the --preset file inside the test's
  // directory (none: no --preset).
  void make_editor(const std::optional<std::string>& file = std::nullopt) {
    params_ = std::make_shared<SynthParams>();
    std::optional<std::string> path;
    if (file) path = (dir_ / *file).string();
    Link::Parts parts = Link::create(params_, path);
    link_ = parts.link;
    link_reader_.emplace(std::move(parts.link_reader));
    keys_writer_.emplace(std::move(parts.keys_writer));
    handle_ = std::make_unique<EditorHandle>(params_, link_);
  }

  [[nodiscard]] std::string path_of(const std::string& file) const { return (dir_ / file).string(); }
  void write_file(const std::string& file, const std::string& text) const {
    std::ofstream(dir_ / file, std::ios::binary) << text;
  }
  [[nodiscard]] std::string read_file(const std::string& file) const {
    std::ifstream in(dir_ / file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  [[nodiscard]] EditorState& state() { return handle_->state()->state; }
  [[nodiscard]] Link& link() { return *link_; }
  [[nodiscard]] SynthParams& params() { return *params_; }

  void open(double time = 0.0) { gui_.open(*handle_->glue(), setter_, time); }
  void close() { gui_.close(); }
  // One frame through the glue, as the window runs it.
  void frame(double time, std::vector<gui::InputEvent> events = {}) { gui_.frame({time, std::move(events)}); }
  // One frame of draw_editor itself, for what it reports.
  FrameOutcome draw(double time, std::vector<gui::InputEvent> events = {}) {
    FrameOutcome outcome;
    gui_.run_frame({time, std::move(events)}, [&](gui::Context& ctx) { outcome = draw_editor(state(), ctx); });
    return outcome;
  }

  // Every message waiting in the editor-to-audio ring, oldest first.
  std::vector<LinkMessage> drain_ring() {
    std::vector<LinkMessage> messages;
    LinkMessage message;
    while (link_reader_->try_pop(message)) messages.push_back(message);
    return messages;
  }
  // Takes `count` messages out of the ring, as the audio side would.
  void free_ring_slots(std::size_t count) {
    LinkMessage message;
    for (std::size_t i = 0; i < count; ++i) ASSERT_TRUE(link_reader_->try_pop(message));
  }
  // Fills the ring until `free` slots are left.
  void fill_ring_leaving(std::size_t free) {
    const std::vector<LinkMessage> filler(LINK_RING_SLOTS - free, LinkMessage(LinkMessage::NoteOff{0}));
    ASSERT_TRUE(link_->push_messages(filler));
  }

  std::filesystem::path dir_;
  std::shared_ptr<SynthParams> params_;
  std::shared_ptr<Link> link_;
  std::optional<LinkRingReader> link_reader_;
  std::optional<KeysRingWriter> keys_writer_;
  std::unique_ptr<EditorHandle> handle_;
  gui::ScriptedContext gui_;
  gui::RecordingParamSetter setter_;
};

}  // namespace drovmere::editor_test
