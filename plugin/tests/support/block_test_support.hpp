#pragma once
// Helpers for driving SynthPlugin::process with scripted blocks, without a
// backend: a ready plug-in, one block with given events and transport, and
// the engine driven directly the way a block drives it, for comparison.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/engine/engine.hpp"
#include "framework/midi.hpp"
#include "framework/process_context.hpp"
#include "plugin/link/link_message.hpp"
#include "plugin/preset/patch.hpp"
#include "plugin/synth_plugin.hpp"

namespace drovmere::test {

inline constexpr float TEST_RATE = 48000.0f;
inline constexpr std::uint32_t TEST_MAX_BLOCK = 4096;
inline constexpr std::size_t TEST_OUTPUT_CAPACITY = 2048;

// A plug-in after the runner's start-up: initialised and reset.
inline std::unique_ptr<SynthPlugin> started_plugin(float rate = TEST_RATE, std::uint32_t max_block = TEST_MAX_BLOCK,
                                                   std::uint32_t channels = 2) {
  auto plugin = std::make_unique<SynthPlugin>();
  EXPECT_TRUE(plugin->initialize(AudioLayout{0, channels}, BufferConfig{rate, max_block}));
  plugin->reset();
  return plugin;
}

// What one block gave back.
struct BlockOutput {
  std::vector<std::vector<float>> channels;
  std::vector<MidiEvent> midi;
};

// Runs one block of `samples` samples into `channel_count` channels, each
// `channel_length` samples long (the block length when 0).
inline BlockOutput run_block(SynthPlugin& plugin, std::uint32_t samples, std::span<const MidiEvent> events = {},
                             const Transport& transport = Transport{}, std::size_t channel_count = 2,
                             std::size_t channel_length = 0,
                             std::size_t output_capacity = TEST_OUTPUT_CAPACITY) {
  BlockOutput result;
  const std::size_t length = channel_length == 0 ? samples : channel_length;
  // Nonzero fill: the block must overwrite every sample it owns.
  result.channels.assign(channel_count, std::vector<float>(length, 7.0f));
  std::vector<std::span<float>> spans;
  for (auto& channel : result.channels) spans.emplace_back(channel);
  AudioBuffer buffer{samples, std::span<const std::span<float>>(spans)};
  OutputEvents output(output_capacity);
  ProcessContext context{transport, events, &output};
  plugin.process(buffer, context);
  result.midi.assign(output.events().begin(), output.events().end());
  return result;
}

inline MidiEvent note_on(std::uint32_t timing, std::uint8_t note, float velocity) {
  return MidiEvent{timing, MidiEventKind::note_on, 0, note, velocity};
}
inline MidiEvent note_off(std::uint32_t timing, std::uint8_t note) {
  return MidiEvent{timing, MidiEventKind::note_off, 0, note, 0.0f};
}
inline MidiEvent controller(std::uint32_t timing, std::uint8_t number, float value, std::uint8_t channel = 0) {
  return MidiEvent{timing, MidiEventKind::controller, channel, number, value};
}
inline MidiEvent pressure(std::uint32_t timing, float value, std::uint8_t channel = 0) {
  return MidiEvent{timing, MidiEventKind::channel_pressure, channel, 0, value};
}
inline MidiEvent pitch_bend(std::uint32_t timing, float value) {
  return MidiEvent{timing, MidiEventKind::pitch_bend, 0, 0, value};
}

// The 77 defaults.
inline std::array<float, PARAM_COUNT> default_param_values() {
  std::array<float, PARAM_COUNT> values{};
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) values[i] = PARAM_SPECS[i].default_value;
  return values;
}

// A slot whose kind byte is `kind` and every other byte 0: with a byte that
// names no message (1, or above 6), what the editor never sends.
inline LinkMessage slot_with_kind_byte(std::uint8_t kind) {
  std::array<std::uint8_t, LinkMessage::SIZE_BYTES> bytes{};
  bytes[0] = kind;
  LinkMessage slot;
  std::memcpy(&slot, bytes.data(), sizeof slot);
  return slot;
}

// An engine holding `sequence` as the user's material, loaded as the
// plug-in loads it (patterns, chain, tempo, meter, seed).
inline std::unique_ptr<Engine> engine_with_sequence(const Sequence& sequence, std::uint32_t rate = 48000) {
  auto engine = std::make_unique<Engine>(rate);
  engine->load_sequence(sequence);
  return engine;
}

// Index of the first sample where two runs differ bit for bit, or -1.
inline long first_difference(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size()) return static_cast<long>(std::min(a.size(), b.size()));
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return static_cast<long>(i);
  }
  return -1;
}

// Whether a signal holds anything but zeros.
inline bool has_sound(std::span<const float> samples) {
  for (const float s : samples) {
    if (s != 0.0f) return true;
  }
  return false;
}

}  // namespace drovmere::test
