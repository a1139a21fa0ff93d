#pragma once
// Shared pieces of the link operation tests: parameter hosts that apply
// changes at once, late or never, numbered messages, a look at what reached
// the ring, and a fixture holding a parameter set and its link.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/params/param_setter.hpp"
#include "plugin/link/link.hpp"
#include "plugin/params/synth_params.hpp"
#include "plugin/preset/patch_writer.hpp"

namespace drovmere::link_test {

// The first parameter row: the filter's cutoff.
inline constexpr std::size_t CUTOFF = 0;

inline std::vector<Param*> all_params(SynthParams& params) {
  std::vector<Param*> list;
  for (const ParamListEntry& entry : params.param_list()) list.push_back(entry.param);
  return list;
}

// Records every call and passes it on to a queued setter, so a test can both
// see what was set and decide when (or whether) the host applies it.
class RecordingSetter final : public ParamSetter {
 public:
  explicit RecordingSetter(SynthParams& params) : queued_(all_params(params)) {}

  void begin_set(Param& param) override {
    calls.push_back("begin " + param.name());
    queued_.begin_set(param);
  }
  void set_normalised(Param& param, float normalised) override {
    calls.push_back("set " + param.name());
    queued_.set_normalised(param, normalised);
  }
  void end_set(Param& param) override {
    calls.push_back("end " + param.name());
    queued_.end_set(param);
  }

  // What the host layer does after an audio block.
  void apply_pending() noexcept { queued_.apply_pending(); }
  [[nodiscard]] bool has_pending() const noexcept { return queued_.has_pending(); }

  std::vector<std::string> calls;

 private:
  QueuedParamSetter queued_;
};

// A host layer that applies queued changes a few milliseconds late, after
// each of its "blocks", on its own thread, for as long as it lives.
class LateHost {
 public:
  explicit LateHost(RecordingSetter& setter) : setter_(setter), thread_([this] { run(); }) {}
  LateHost(const LateHost&) = delete;
  LateHost& operator=(const LateHost&) = delete;
  ~LateHost() {
    stop_.store(true);
    thread_.join();
  }

 private:
  void run() {
    while (!stop_.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      setter_.apply_pending();
    }
  }
  RecordingSetter& setter_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A message that carries a serial number (as its seed), so order and
// identity can be told.
inline LinkMessage numbered(std::uint32_t serial) {
  LinkMessage::SequenceSettings settings;
  settings.seed = serial;
  return LinkMessage(settings);
}

// The serial number of a numbered message.
inline std::uint32_t serial_of(const LinkMessage& message) {
  return static_cast<std::uint32_t>(message.sequence_settings().seed);
}

// `count` numbered messages from serial `first` on.
inline std::vector<LinkMessage> numbered_batch(std::uint32_t first, std::size_t count) {
  std::vector<LinkMessage> batch;
  for (std::size_t i = 0; i < count; ++i) batch.push_back(numbered(first + static_cast<std::uint32_t>(i)));
  return batch;
}

// Pops everything waiting and returns the serial numbers in ring order.
inline std::vector<std::uint32_t> drain_serials(LinkRingReader& reader) {
  std::vector<std::uint32_t> serials;
  LinkMessage message;
  while (reader.try_pop(message)) serials.push_back(serial_of(message));
  return serials;
}

// Everything waiting in the ring, popped.
inline std::vector<LinkMessage> drain(LinkRingReader& reader) {
  std::vector<LinkMessage> messages;
  LinkMessage message;
  while (reader.try_pop(message)) messages.push_back(message);
  return messages;
}

// Fills the ring with filler messages until `free` slots are left.
inline void fill_ring_leaving(Link& link, std::size_t free) {
  const std::vector<LinkMessage> filler(LINK_RING_SLOTS - free, LinkMessage(LinkMessage::NoteOff{0}));
  if (!link.push_messages(filler)) throw std::logic_error("the ring was not empty");
}

// The persisted patch text, read under its lock.
inline std::string persisted_text(SynthParams& params) {
  const auto held = params.patch_file_lock().lock();
  return params.patch_text(held);
}

// A fresh parameter set and its link, and a way to check that a refused
// operation left everything as it was.
class LinkFixture : public ::testing::Test {
 protected:
  // Everything a failed operation must leave alone.
  struct Observed {
    std::string patch_json;
    std::string persisted;
    std::uint64_t generation;
    std::vector<float> host_values;
  };
  Observed observe() {
    Observed o;
    o.patch_json = write_patch_json(*link.lock_patch());
    o.persisted = persisted_text(*params);
    o.generation = link.generation();
    for (Param* param : all_params(*params)) o.host_values.push_back(param->plain());
    return o;
  }
  void expect_unchanged(const Observed& before) {
    const Observed after = observe();
    EXPECT_EQ(after.patch_json, before.patch_json) << "the shared patch changed";
    EXPECT_EQ(after.persisted, before.persisted) << "the persisted text changed";
    EXPECT_EQ(after.generation, before.generation) << "the generation changed";
    EXPECT_EQ(after.host_values, before.host_values) << "a host parameter changed";
  }

  std::shared_ptr<SynthParams> params = std::make_shared<SynthParams>();
  Link::Parts parts = Link::create(params, std::nullopt);
  Link& link = *parts.link;
};

}  // namespace drovmere::link_test
