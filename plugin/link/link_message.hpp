#pragma once
// One slot of the editor-to-audio ring: a kind byte at offset 0 and the
// kind's payload, in a fixed slot of 6416 bytes so that a whole pattern
// travels in one message. Multi-byte fields are in native byte order
// (little-endian on every machine we build for); bytes not listed are unused.
//
//   kind  payload                     layout (byte offsets within the slot)
//   0     ParamsSnapshot              4..311 77 floats, plain values in PARAM_SPECS order
//   1     (none: no message has this kind; a slot that holds it is ignored)
//   2     WritePattern                1 slot 0..7; 4..6411 a Pattern
//   3     WriteStep                   1 step 0..63; 2 pattern 0..7; 4..103 a Step
//   4     SequenceSettings            1 chain length; 2 meter beats; 3 meter unit;
//                                     4..7 u32 tempo; 8..15 u64 seed; 16..31 chain
//   5     NoteOn                      1 pitch; 4..7 float velocity
//   6     NoteOff                     1 pitch
//
// Messages are built on the editor thread and read on the audio thread; the
// readers are noexcept, allocate nothing and take no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/params/param_table.hpp"
#include "core/seq/sequence.hpp"

namespace drovmere {

class LinkMessage {
 public:
  static constexpr std::size_t SIZE_BYTES = 6416;

  enum class Kind : std::uint8_t {
    params_snapshot = 0,
    // 1 names no message; the numbers of the others stay as they are.
    write_pattern = 2,
    write_step = 3,
    sequence_settings = 4,
    note_on = 5,
    note_off = 6,
  };

  // The payloads, one per kind.
  struct ParamsSnapshot {
    std::array<float, PARAM_COUNT> values{};  // plain values, PARAM_SPECS order
  };
  struct WritePattern {
    std::uint8_t slot = 0;  // pattern number 0 to 7
    Pattern pattern{};
  };
  struct WriteStep {
    std::uint8_t step = 0;     // 0 to 63
    std::uint8_t pattern = 0;  // 0 to 7
    Step value{};
  };
  struct SequenceSettings {
    std::uint8_t chain_length = 1;  // 1 to 16
    std::uint8_t meter_beats = 4;
    std::uint8_t meter_unit = 4;
    std::uint32_t tempo = 0;  // thousandths of a beat per minute
    std::uint64_t seed = 0;
    std::array<std::uint8_t, 16> chain{};  // all 16 entries, whatever the length
  };
  struct NoteOn {
    std::uint8_t pitch = 0;  // 0 to 127
    float velocity = 0.0f;
  };
  struct NoteOff {
    std::uint8_t pitch = 0;  // 0 to 127
  };

  // An all-zero slot (a parameter snapshot of zeros); the ring's initial fill.
  LinkMessage() noexcept = default;

  // Encoders; editor thread (noexcept, no allocation).
  LinkMessage(const ParamsSnapshot& payload) noexcept;
  LinkMessage(const WritePattern& payload) noexcept;
  LinkMessage(const WriteStep& payload) noexcept;
  LinkMessage(const SequenceSettings& payload) noexcept;
  LinkMessage(const NoteOn& payload) noexcept;
  LinkMessage(const NoteOff& payload) noexcept;

  // The kind byte as stored; 1 and bytes above 6 name no kind (never built
  // here).
  [[nodiscard]] std::uint8_t kind_byte() const noexcept { return bytes_[0]; }
  [[nodiscard]] Kind kind() const noexcept { return static_cast<Kind>(bytes_[0]); }

  // Decoders; audio thread (noexcept, no allocation, no lock). Each checks
  // that the slot holds its kind: asking for another kind is a programming
  // fault.
  [[nodiscard]] ParamsSnapshot params_snapshot() const noexcept;
  [[nodiscard]] WritePattern write_pattern() const noexcept;
  [[nodiscard]] WriteStep write_step() const noexcept;
  [[nodiscard]] SequenceSettings sequence_settings() const noexcept;
  [[nodiscard]] NoteOn note_on() const noexcept;
  [[nodiscard]] NoteOff note_off() const noexcept;

  // The raw slot, for code that inspects the byte layout.
  [[nodiscard]] std::span<const std::uint8_t, SIZE_BYTES> bytes() const noexcept { return bytes_; }

 private:
  alignas(8) std::array<std::uint8_t, SIZE_BYTES> bytes_{};
};

static_assert(sizeof(LinkMessage) == LinkMessage::SIZE_BYTES, "one message is exactly one slot");
static_assert(std::is_trivially_copyable_v<LinkMessage>, "slots are copied in and out whole");

}  // namespace drovmere
