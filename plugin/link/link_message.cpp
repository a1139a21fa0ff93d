/*
 * Packs each editor-side payload into a LinkMessage's fixed byte slot and unpacks it again. Each
 * payload kind has a wire struct, and the static_asserts pin its field offsets and size, which
 * makes them the message format. An encoder fills the kind byte and the payload and copies them to
 * the front of `bytes_`. Bytes past the wire struct keep the zeros from the slot's member
 * initializer. A decoder first checks the kind byte, then copies the same offsets back out.
 */
#include "plugin/link/link_message.hpp"

#include <cstring>
#include <type_traits>

#include "core/base/check.hpp"

namespace drovmere {
namespace {

// The sequencer records travel as their in-memory image, so their layout is
// part of the message format.
static_assert(std::is_trivially_copyable_v<StepNote> && std::is_trivially_copyable_v<Step> &&
                  std::is_trivially_copyable_v<Pattern>,
              "sequencer records are copied byte for byte into messages");
// Pinning offsets and sizes makes any change of field order or type fail the build instead of
// silently changing the bytes on the wire.
static_assert(sizeof(StepNote) == 12, "a step note is 12 bytes");
static_assert(offsetof(StepNote, velocity) == 0 && offsetof(StepNote, length) == 4 &&
                  offsetof(StepNote, gate) == 6 && offsetof(StepNote, pitch) == 8 &&
                  offsetof(StepNote, accent) == 9 && offsetof(StepNote, slide) == 10,
              "step note: velocity 0..3, length 4..5, gate 6..7, pitch 8, accent 9, slide 10");
// Notes fill 0..95 at 12 bytes each, so a step holds 96 / 12 = 8 note records.
static_assert(sizeof(Step) == 100, "a step is 100 bytes");
static_assert(offsetof(Step, notes) == 0 && offsetof(Step, note_count) == 96 &&
                  offsetof(Step, probability) == 97 && offsetof(Step, ratchets) == 98 &&
                  offsetof(Step, random_ratchets) == 99,
              "step: notes 0..95, note count 96, probability 97, ratchets 98, random 99");
// Steps fill 0..6399 at 100 bytes each, which gives 64 steps per pattern.
static_assert(sizeof(Pattern) == 6408, "a pattern is 6408 bytes");
static_assert(offsetof(Pattern, steps) == 0 && offsetof(Pattern, division) == 6400 &&
                  offsetof(Pattern, swing) == 6402 && offsetof(Pattern, length) == 6404,
              "pattern: steps 0..6399, division 6400..6401, swing 6402..6403, length 6404");

// The slot images, kind byte first; their offsets are the message format.
struct ParamsSnapshotWire {
  std::uint8_t kind;
  float values[PARAM_COUNT];
};
// Float alignment leaves bytes 1..3 unused after the kind byte. That puts the 77 values at 4 + 77
// * 4 = 312.
static_assert(offsetof(ParamsSnapshotWire, values) == 4 && sizeof(ParamsSnapshotWire) == 312,
              "snapshot values at 4..311");

struct WritePatternWire {
  std::uint8_t kind;
  std::uint8_t slot;
  Pattern pattern;
};
// Bytes 2..3 are unused. The pattern runs from 4 to 4 + 6408 = 6412, which makes this the largest
// wire struct.
static_assert(offsetof(WritePatternWire, slot) == 1 && offsetof(WritePatternWire, pattern) == 4 &&
                  sizeof(WritePatternWire) == 6412,
              "write-pattern slot at 1, pattern at 4..6411");

struct WriteStepWire {
  std::uint8_t kind;
  std::uint8_t step;
  std::uint8_t pattern;
  Step value;
};
// Byte 3 is unused. The 100-byte step record fills 4..103.
static_assert(offsetof(WriteStepWire, step) == 1 && offsetof(WriteStepWire, pattern) == 2 &&
                  offsetof(WriteStepWire, value) == 4 && sizeof(WriteStepWire) == 104,
              "write-step step at 1, pattern at 2, step record at 4..103");

struct SequenceSettingsWire {
  std::uint8_t kind;
  std::uint8_t chain_length;
  std::uint8_t meter_beats;
  std::uint8_t meter_unit;
  std::uint32_t tempo;
  std::uint64_t seed;
  std::uint8_t chain[16];
};
// The four single bytes fill 0..3, so tempo lands on its natural 4-byte boundary and seed on 8
// with no gaps.
static_assert(offsetof(SequenceSettingsWire, chain_length) == 1 &&
                  offsetof(SequenceSettingsWire, meter_beats) == 2 &&
                  offsetof(SequenceSettingsWire, meter_unit) == 3 &&
                  offsetof(SequenceSettingsWire, tempo) == 4 &&
                  offsetof(SequenceSettingsWire, seed) == 8 &&
                  offsetof(SequenceSettingsWire, chain) == 16 && sizeof(SequenceSettingsWire) == 32,
              "settings: chain length 1, beats 2, unit 3, tempo 4..7, seed 8..15, chain 16..31");

struct NoteOnWire {
  std::uint8_t kind;
  std::uint8_t pitch;
  float velocity;
};
// The velocity float is aligned to 4, so bytes 2..3 are unused.
static_assert(offsetof(NoteOnWire, pitch) == 1 && offsetof(NoteOnWire, velocity) == 4,
              "note-on pitch at 1, velocity at 4..7");

struct NoteOffWire {
  std::uint8_t kind;
  std::uint8_t pitch;
};
static_assert(offsetof(NoteOffWire, pitch) == 1, "note-off pitch at 1");

// The largest payload, rounded up to a multiple of 8, is the slot.
static_assert(LinkMessage::SIZE_BYTES == (sizeof(WritePatternWire) + 7) / 8 * 8,
              "the slot fits the largest payload rounded up to 8 bytes");

// Copies a wire struct to the front of the slot. Both sides rely on the types being trivially
// copyable, so a byte copy reproduces the value.
template <typename Wire>
void store(std::array<std::uint8_t, LinkMessage::SIZE_BYTES>& bytes, const Wire& wire) noexcept {
  // The largest struct, WritePatternWire at 6412 bytes, rounds up to (6412 + 7) / 8 * 8 = 6416,
  // which is the slot size. Every wire struct therefore fits.
  static_assert(sizeof(Wire) <= LinkMessage::SIZE_BYTES);
  std::memcpy(bytes.data(), &wire, sizeof(Wire));
}

template <typename Wire>
Wire load(const std::array<std::uint8_t, LinkMessage::SIZE_BYTES>& bytes) noexcept {
  static_assert(sizeof(Wire) <= LinkMessage::SIZE_BYTES);
  // Left uninitialised on purpose: the memcpy below overwrites every one of its sizeof(Wire)
  // bytes.
  Wire wire;
  std::memcpy(&wire, bytes.data(), sizeof(Wire));
  return wire;
}

constexpr std::uint8_t byte_of(LinkMessage::Kind kind) noexcept { return static_cast<std::uint8_t>(kind); }

}  // namespace

// Uses kind 0, which is also what an all-zero default slot reads as.
LinkMessage::LinkMessage(const ParamsSnapshot& payload) noexcept {
  ParamsSnapshotWire wire{};
  wire.kind = byte_of(Kind::params_snapshot);
  // Copies all PARAM_COUNT floats in PARAM_SPECS order without changing them.
  std::memcpy(wire.values, payload.values.data(), sizeof(wire.values));
  store(bytes_, wire);
}

LinkMessage::LinkMessage(const WritePattern& payload) noexcept {
  // Written field by field into the slot rather than through a temporary,
  // so the pattern is copied once.
  bytes_[0] = byte_of(Kind::write_pattern);
  // The slot number is stored as given. Only the sender checks its range.
  bytes_[offsetof(WritePatternWire, slot)] = payload.slot;
  // Copies straight from the payload into the slot, so the 6408-byte pattern makes a single copy.
  std::memcpy(bytes_.data() + offsetof(WritePatternWire, pattern), &payload.pattern, sizeof(Pattern));
}

LinkMessage::LinkMessage(const WriteStep& payload) noexcept {
  WriteStepWire wire{};
  wire.kind = byte_of(Kind::write_step);
  wire.step = payload.step;
  wire.pattern = payload.pattern;
  wire.value = payload.value;
  store(bytes_, wire);
}

LinkMessage::LinkMessage(const SequenceSettings& payload) noexcept {
  SequenceSettingsWire wire{};
  wire.kind = byte_of(Kind::sequence_settings);
  // chain_length is sent as is, but all 16 chain entries travel, including the ones beyond the
  // length.
  wire.chain_length = payload.chain_length;
  wire.meter_beats = payload.meter_beats;
  wire.meter_unit = payload.meter_unit;
  wire.tempo = payload.tempo;
  wire.seed = payload.seed;
  std::memcpy(wire.chain, payload.chain.data(), sizeof(wire.chain));
  store(bytes_, wire);
}

LinkMessage::LinkMessage(const NoteOn& payload) noexcept {
  NoteOnWire wire{};
  wire.kind = byte_of(Kind::note_on);
  wire.pitch = payload.pitch;
  wire.velocity = payload.velocity;
  store(bytes_, wire);
}

LinkMessage::LinkMessage(const NoteOff& payload) noexcept {
  NoteOffWire wire{};
  wire.kind = byte_of(Kind::note_off);
  wire.pitch = payload.pitch;
  store(bytes_, wire);
}

LinkMessage::ParamsSnapshot LinkMessage::params_snapshot() const noexcept {
  // kind() casts the raw byte. A byte that names no kind, such as 1, never matches, so it fails
  // the check like any other wrong kind.
  DROVMERE_CHECK(kind() == Kind::params_snapshot);
  const auto wire = load<ParamsSnapshotWire>(bytes_);
  ParamsSnapshot payload;
  std::memcpy(payload.values.data(), wire.values, sizeof(wire.values));
  return payload;
}

// Reads by offset instead of loading a 6412-byte WritePatternWire. This mirrors the encoder and
// avoids a second copy of the pattern.
LinkMessage::WritePattern LinkMessage::write_pattern() const noexcept {
  DROVMERE_CHECK(kind() == Kind::write_pattern);
  WritePattern payload;
  payload.slot = bytes_[offsetof(WritePatternWire, slot)];
  std::memcpy(&payload.pattern, bytes_.data() + offsetof(WritePatternWire, pattern), sizeof(Pattern));
  return payload;
}

LinkMessage::WriteStep LinkMessage::write_step() const noexcept {
  DROVMERE_CHECK(kind() == Kind::write_step);
  const auto wire = load<WriteStepWire>(bytes_);
  // Aggregate order is step, pattern, value, matching the WriteStep declaration.
  return WriteStep{wire.step, wire.pattern, wire.value};
}

LinkMessage::SequenceSettings LinkMessage::sequence_settings() const noexcept {
  DROVMERE_CHECK(kind() == Kind::sequence_settings);
  const auto wire = load<SequenceSettingsWire>(bytes_);
  SequenceSettings payload;
  payload.chain_length = wire.chain_length;
  payload.meter_beats = wire.meter_beats;
  payload.meter_unit = wire.meter_unit;
  payload.tempo = wire.tempo;
  payload.seed = wire.seed;
  // All 16 chain bytes come back, whatever chain_length says.
  std::memcpy(payload.chain.data(), wire.chain, sizeof(wire.chain));
  return payload;
}

LinkMessage::NoteOn LinkMessage::note_on() const noexcept {
  DROVMERE_CHECK(kind() == Kind::note_on);
  const auto wire = load<NoteOnWire>(bytes_);
  // The velocity is returned exactly as stored; nothing clamps it here.
  return NoteOn{wire.pitch, wire.velocity};
}

LinkMessage::NoteOff LinkMessage::note_off() const noexcept {
  DROVMERE_CHECK(kind() == Kind::note_off);
  const auto wire = load<NoteOffWire>(bytes_);
  // Only byte 1 carries data for a note-off; the rest of the slot is ignored.
  return NoteOff{wire.pitch};
}

}  // namespace drovmere
