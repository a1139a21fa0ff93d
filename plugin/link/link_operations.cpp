#include "plugin/link/link_operations.hpp"

#include <array>
#include <chrono>
#include <cmath>
#include <string_view>
#include <thread>
#include <utility>

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/params/param_table.hpp"
#include "plugin/link/patch_file_io.hpp"
#include "plugin/preset/patch_reader.hpp"
#include "plugin/preset/patch_writer.hpp"
#include "plugin/preset/quantised_values.hpp"

namespace drovmere {
namespace {

// A parameter counts as already at its target (and is not touched) when its
// normalised value is closer than this.
constexpr float SET_TOLERANCE = 1e-7f;
// The host layer has applied a change once the parameter reads back within
// this of its target (a little looser than the set tolerance, for the
// round trip through the plain value).
constexpr float SETTLED_TOLERANCE = 1e-6f;
// How long a load waits for the host layer to apply the parameter changes,
// and how often it looks: the host applies them after an audio block, which
// is a few milliseconds at most on any sensible setting.
constexpr auto SETTLE_LIMIT = std::chrono::milliseconds(100);
constexpr auto SETTLE_POLL = std::chrono::milliseconds(1);

struct Target {
  Param* param;
  float normalised;
};

// The targets of a patch, in the order they are set: the PARAM_SPECS rows
// that have a host parameter, then the sequencer switch and the MIDI-in mode.
std::vector<Target> targets_of(SynthParams& params, const Patch& patch) {
  std::vector<Target> targets;
  targets.reserve(PARAM_COUNT + 2);
  for (std::size_t i = 0; i < PARAM_COUNT; ++i) {
    Param* param = params.param_by_id(PARAM_SPECS[i].id);
    if (param == nullptr) continue;
    const float value = patch.values[i];
    if (param->kind() == ParamKind::floating) {
      targets.push_back({param, param->normalise(value)});
    } else {
      // Whole-number parameters take the value cut towards zero.
      const std::int32_t whole = saturate_cast<std::int32_t>(value);
      targets.push_back({param, param->normalise(static_cast<float>(whole))});
    }
  }
  Param& sequencer = params.sequencer();
  targets.push_back({&sequencer, sequencer.normalise(static_cast<float>(patch.sequencer))});
  // The patch's byte holds a MidiInMode; anything else counts as transpose.
  const std::uint8_t mode = patch.midi_in_mode <= static_cast<std::uint8_t>(MidiInMode::ignore)
                                ? patch.midi_in_mode
                                : static_cast<std::uint8_t>(MidiInMode::transpose);
  Param& midi_in_mode = params.midi_in_mode();
  targets.push_back({&midi_in_mode, midi_in_mode.normalise(static_cast<float>(mode))});
  return targets;
}

bool all_settled(const std::vector<Target>& targets) noexcept {
  for (const Target& target : targets) {
    if (!(std::fabs(target.param->normalised() - target.normalised) < SETTLED_TOLERANCE)) return false;
  }
  return true;
}

// Waits until every target reads back, or the limit has passed. Reaching the
// limit is not an error: the values then travel with the batch regardless.
void wait_until_settled(const std::vector<Target>& targets) {
  const auto deadline = std::chrono::steady_clock::now() + SETTLE_LIMIT;
  while (std::chrono::steady_clock::now() < deadline && !all_settled(targets)) {
    std::this_thread::sleep_for(SETTLE_POLL);  // resumes after a signal for the time left
  }
}

LinkMessage::SequenceSettings settings_message(const Sequence& sequence) {
  LinkMessage::SequenceSettings settings;
  settings.chain_length = static_cast<std::uint8_t>(sequence.chain_length & 0xFF);
  settings.meter_beats = sequence.meter_beats;
  settings.meter_unit = sequence.meter_unit;
  settings.tempo = sequence.tempo;
  settings.seed = sequence.seed;
  settings.chain = sequence.chain;
  return settings;
}

// The ten messages of a patch: values, the 8 patterns, the settings.
std::vector<LinkMessage> patch_batch(const Patch& patch) {
  std::vector<LinkMessage> batch;
  batch.reserve(PATCH_BATCH_MESSAGES);
  LinkMessage::ParamsSnapshot snapshot;
  snapshot.values = patch.values;
  batch.emplace_back(snapshot);
  for (std::size_t slot = 0; slot < PATTERN_COUNT; ++slot) {
    batch.emplace_back(LinkMessage::WritePattern{static_cast<std::uint8_t>(slot), patch.sequence->patterns[slot]});
  }
  batch.emplace_back(settings_message(*patch.sequence));
  DROVMERE_CHECK(batch.size() == PATCH_BATCH_MESSAGES);
  return batch;
}

// The second half of store_patch_text, for callers that already hold the text.
void store_text(Link& link, std::string text) {
  {
    SynthParams& params = link.params();
    const auto held = params.patch_file_lock().lock();
    params.patch_text(held) = std::move(text);
  }
  link.raise_generation();
}

}  // namespace

Patch snapshot_patch(Link& link) {
  Patch copy = link.lock_patch()->clone();
  SynthParams& params = link.params();
  copy.values = quantised_values(params);
  copy.sequencer = params.sequencer_on() ? 1 : 0;
  copy.midi_in_mode = static_cast<std::uint8_t>(params.midi_in_mode_value());
  return copy;
}

void store_patch_text(Link& link, const Patch& patch) { store_text(link, write_patch_json(patch)); }

bool send_pattern(Link& link, std::uint8_t slot, const Pattern& pattern) {
  // An out-of-range slot would write past the bank: a fault of the caller.
  DROVMERE_CHECK(slot < PATTERN_COUNT);
  const LinkMessage message(LinkMessage::WritePattern{slot, pattern});
  if (!link.push_messages({&message, 1})) return false;
  auto patch = link.lock_patch();
  patch->sequence->patterns[slot] = pattern;
  store_patch_text(link, *patch);
  return true;
}

bool send_sequence_settings(const Sequence& working, Link& link, std::uint64_t& last_seen_generation) {
  bool taken = false;
  {
    auto patch = link.lock_patch();
    Sequence& shared = *patch->sequence;
    // Chain and meter from the editor's copy; tempo and seed stay the shared
    // patch's own, so editing the chain never changes them.
    LinkMessage::SequenceSettings settings = settings_message(working);
    settings.tempo = shared.tempo;
    settings.seed = shared.seed;
    const LinkMessage message(settings);
    taken = link.push_messages({&message, 1});
    if (taken) {
      shared.chain = working.chain;
      shared.chain_length = working.chain_length;
      shared.meter_beats = working.meter_beats;
      shared.meter_unit = working.meter_unit;
      store_patch_text(link, *patch);
    }
  }
  last_seen_generation = link.generation();
  return taken;
}

bool apply_patch(Link& link, Patch patch, ParamSetter& setter) {
  // Refuse before touching a parameter: a full ring must change nothing.
  if (!link.room_for_batch(PATCH_BATCH_MESSAGES)) return false;

  const std::vector<Target> targets = targets_of(link.params(), patch);
  for (const Target& target : targets) {
    if (!(std::fabs(target.param->normalised() - target.normalised) >= SET_TOLERANCE)) continue;
    setter.begin_set(*target.param);
    setter.set_normalised(*target.param, target.normalised);
    setter.end_set(*target.param);
  }
  wait_until_settled(targets);

  const std::vector<LinkMessage> batch = patch_batch(patch);
  if (!link.push_messages(batch)) return false;
  store_patch_text(link, patch);
  *link.lock_patch() = std::move(patch);
  return true;
}

std::string changed_file_text() {
  return std::string("another program changed it since Drovmere last loaded or saved it; ") + SAVE_REFUSAL_WAY_ON;
}

std::string created_file_text() {
  return std::string("another program created it after Drovmere found nothing there; ") + SAVE_REFUSAL_WAY_ON;
}

std::string unloaded_file_text(const std::string& load_error) {
  return "its last load failed (" + load_error +
         "), and a save never replaces a file Drovmere couldn't load; mend it, then " + SAVE_REFUSAL_WAY_ON;
}

std::string unreadable_file_text(const std::string& read_error) {
  return "Drovmere can't read it to tell whether another program changed it (" + read_error +
         "); make it readable, then " + SAVE_REFUSAL_WAY_ON;
}

std::optional<std::string> save_refusal(Link& link, const std::string& path) {
  const FileBytesRead there = read_patch_file_bytes(path);
  if (there.outcome == FileRead::nothing) return std::nullopt;
  const std::optional<Link::SeenFile> seen = link.seen_at(path);
  if (seen && seen->load_error) return unloaded_file_text(*seen->load_error);
  if (there.outcome == FileRead::not_regular) return std::string(NOT_A_REGULAR_FILE_TEXT);
  if (there.outcome == FileRead::failed) return unreadable_file_text(*there.error);
  if (!seen) return created_file_text();
  // A file over the limit is none the program loaded, and none a save wrote
  // (a patch's text with every step full of notes is some 450 kB).
  if (there.outcome == FileRead::too_large || there.bytes != seen->content) return changed_file_text();
  return std::nullopt;
}

SaveResult save_patch_file(Link& link, const std::string& path) {
  if (auto refusal = save_refusal(link, path)) return SaveResult{std::move(refusal)};
  Patch patch = snapshot_patch(link);
  std::string text = write_patch_json(patch);
  // Looked at once more when the new file is on disk, just before it is
  // renamed over the target. What is left open is the moment between that
  // last read and the rename: another program that writes the file then
  // still loses its write. Programs share no lock on a plain file, so none
  // is taken; the moment is one read of the file (at most 1 MB), not the
  // time the write and its flush to disk take.
  const LastCheck last_check = [&link, &path] { return save_refusal(link, path); };
  if (auto error = replace_file_text(path, text, last_check)) return SaveResult{std::move(error)};
  link.record_content(path, text);
  store_text(link, std::move(text));
  *link.lock_patch() = std::move(patch);
  return SaveResult{};
}

LoadResult load_patch_file(Link& link, const std::string& path, ParamSetter& setter) {
  TextFileRead file = read_patch_file_text(path);
  if (file.error) {
    if (file.nothing) {
      link.record_nothing(path);
    } else {
      link.record_failed_load(path, *file.error);
    }
    return LoadResult{{}, std::move(file.error)};
  }
  const Patch base = snapshot_patch(link);
  PatchReadResult read = read_patch_json(file.text, base);
  if (!read.ok()) {
    link.record_failed_load(path, read.error);
    return LoadResult{{}, std::move(read.error)};
  }
  // A load the audio side had no room for took nothing from the file: what
  // was last seen at the path still counts.
  if (!apply_patch(link, std::move(*read.patch), setter)) return LoadResult{{}, std::string(QUEUE_FULL_TEXT)};
  link.record_content(path, std::move(file.text));
  return LoadResult{std::move(read.warnings), std::nullopt};
}

}  // namespace drovmere
