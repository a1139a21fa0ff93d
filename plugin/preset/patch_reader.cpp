/*
 * Turns the text of a patch file into a Patch. read_patch_json refuses the text only for its size,
 * a JSON parse failure or a wrong "format" word. Otherwise it clones the base and overlays the
 * name, the control values, the tempo and the sequence, in that order, each only when present and
 * of the right kind. Control values are matched through the controls table and warn when refused
 * or changed. read_sequence rebuilds the Sequence from defaults through read_pattern,
 * read_step_row and read_note_row, which count unreadable parts instead of stopping; the chain,
 * meter and seed follow. The tempo is read first because read_sequence is handed it and writes it
 * into the fresh sequence.
 */
#include "plugin/preset/patch_reader.hpp"

#include "core/base/check.hpp"
#include "core/base/numeric.hpp"
#include "core/params/param_value.hpp"
#include "plugin/params/controls.hpp"
#include "framework/text/number_text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace drovmere {

namespace {

// The document's "format" string must equal this exactly. The refusal message in read_patch_json
// spells the same word out on its own, so a change here has to be made there too.
constexpr std::string_view PATCH_FORMAT = "drovmere-patch";

// The 32-bit float nearest to x, as IEEE rounding gives it; beyond the float
// range it is an infinity (a plain cast would be undefined there).
float nearest_float(double x) noexcept {
  // Halfway between the largest float and the next power of two: at or
  // beyond it, rounding to nearest gives an infinity.
  constexpr double overflow = 0x1.ffffffp127;
  if (x >= overflow) return std::numeric_limits<float>::infinity();
  if (x <= -overflow) return -std::numeric_limits<float>::infinity();
  // A NaN fails both comparisons above, so it arrives here and is returned as a quiet NaN; callers
  // handle it themselves, as read_note_row does by mapping it to velocity 0.
  if (x != x) return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(x);
}

// The value of a non-negative integer, or empty for anything else.
std::optional<std::uint64_t> non_negative_integer(const JsonValue* value) noexcept {
  // Refuses a null pointer, negative integers and any number written with a point or exponent (5.0
  // reads as floating), since is_non_negative_integer follows the parsed number form.
  if (value == nullptr || !value->is_non_negative_integer()) return std::nullopt;
  return value->unsigned_value;
}

// A short row yields null here, which non_negative_integer turns into empty, so trailing fields of
// a row may be left out and take their defaults.
const JsonValue* element(const JsonValue& array, std::size_t index) noexcept {
  return index < array.items.size() ? &array.items[index] : nullptr;
}

// A hit count, note length or gate: 0 becomes 1, then capped.
std::uint64_t at_least_one(std::uint64_t value, std::uint64_t cap) noexcept {
  // With cap 8: 0 gives 1, 3 stays 3, 20 gives 8.
  return std::min(std::max<std::uint64_t>(value, 1), cap);
}

// Appends one note row to `step`; returns whether it counts as a problem.
bool read_note_row(const JsonValue& row, Step& step) {
  // A row needs at least a numeric pitch and velocity; anything else counts as one problem and
  // adds no note.
  if (!row.is_array() || row.items.size() < 2 || !row.items[0].is_number() ||
      !row.items[1].is_number()) {
    return true;
  }
  // Notes beyond NOTES_PER_STEP are dropped, and each one counts as a problem, including when
  // earlier rows for the same step filled the slots.
  if (step.note_count >= NOTES_PER_STEP) return true;
  StepNote note;
  // Halves round away from zero before the clamp, so 60.5 gives 61, -3 gives 0 and 300 gives 127;
  // clamping the double first keeps the cast in range.
  const double pitch = std::clamp(round_half_away(row.items[0].number), 0.0, 127.0);
  note.pitch = static_cast<std::uint8_t>(pitch);
  // Velocity goes through nearest_float, so a huge double becomes an infinity instead of an
  // undefined cast; a NaN becomes 0 and everything else is clamped to 0..1.
  const float velocity = nearest_float(row.items[1].number);
  note.velocity = velocity != velocity ? 0.0f : std::clamp(velocity, 0.0f, 1.0f);
  const auto length = non_negative_integer(element(row, 2));
  // Length defaults to 1 when absent or unreadable; 0 becomes 1 and anything above 512 becomes
  // 512.
  note.length = static_cast<std::uint16_t>(length ? at_least_one(*length, 512) : 1);
  const auto gate = non_negative_integer(element(row, 3));
  // Gate defaults to 500; 0 becomes 1 and anything above 1000 is capped at 1000.
  note.gate = static_cast<std::uint16_t>(gate ? at_least_one(*gate, 1000) : 500);
  const auto accent = non_negative_integer(element(row, 4));
  // Accent and slide are flags: any non-zero integer gives 1, while zero or an unreadable value
  // gives 0.
  note.accent = accent && *accent != 0 ? 1 : 0;
  const auto slide = non_negative_integer(element(row, 5));
  note.slide = slide && *slide != 0 ? 1 : 0;
  step.notes[step.note_count] = note;
  ++step.note_count;
  return false;
}

// Applies one step row to `pattern`; returns the number of problems.
std::size_t read_step_row(const JsonValue& row, Pattern& pattern) {
  // A row must be a non-empty array whose first element is a step index below STEPS_PER_PATTERN;
  // otherwise the whole row counts as one problem and changes nothing.
  if (!row.is_array() || row.items.empty()) return 1;
  const auto index = non_negative_integer(&row.items[0]);
  if (!index || *index >= STEPS_PER_PATTERN) return 1;
  // Rows address steps by index, so a later row for the same index overwrites the probability,
  // ratchets and random flag set by an earlier one.
  Step& step = pattern.steps[*index];
  const auto probability = non_negative_integer(element(row, 1));
  // Probability is capped at 100 and defaults to 100: 250 gives 100, 40 stays 40.
  step.probability = static_cast<std::uint8_t>(probability ? std::min<std::uint64_t>(*probability, 100) : 100);
  const auto ratchets = non_negative_integer(element(row, 2));
  // Ratchets: 0 becomes 1, anything above 8 becomes 8, and the default is 1.
  step.ratchets = static_cast<std::uint8_t>(ratchets ? at_least_one(*ratchets, 8) : 1);
  const auto random = non_negative_integer(element(row, 3));
  step.random_ratchets = random && *random != 0 ? 1 : 0;
  std::size_t problems = 0;
  // A notes field that is missing or not an array is passed over without counting a problem.
  const JsonValue* notes = element(row, 4);
  if (notes != nullptr && notes->is_array()) {
    // Notes add to those of an earlier row for the same step.
    for (const JsonValue& note_row : notes->items) {
      if (read_note_row(note_row, step)) ++problems;
    }
  }
  return problems;
}

bool valid_division(std::uint64_t division) noexcept {
  // The division must lie in 1..256 and divide TICKS_PER_WHOLE_NOTE exactly, so every step of the
  // pattern is a whole number of ticks.
  return division >= 1 && division <= 256 && TICKS_PER_WHOLE_NOTE % division == 0;
}

// Fills `pattern` (a default pattern) from an object; returns the problems.
std::size_t read_pattern(const JsonValue& object, Pattern& pattern) {
  std::size_t problems = 0;
  const auto length = non_negative_integer(object.find("length"));
  // A missing length gives 16, 0 gives 1 and anything larger than STEPS_PER_PATTERN is capped;
  // none of these counts as a problem.
  pattern.length = static_cast<std::uint8_t>(length ? at_least_one(*length, STEPS_PER_PATTERN) : 16);
  const auto division = non_negative_integer(object.find("division"));
  // Unlike length and swing, a missing or invalid division counts as a problem and falls back to
  // 16.
  if (division && valid_division(*division)) {
    pattern.division = static_cast<std::uint16_t>(*division);
  } else {
    pattern.division = 16;
    ++problems;
  }
  const auto swing = non_negative_integer(object.find("swing"));
  // Swing is capped at 750 and defaults to 0.
  pattern.swing = static_cast<std::uint16_t>(swing ? std::min<std::uint64_t>(*swing, 750) : 0);
  const JsonValue* steps = object.find("steps");
  if (steps != nullptr && steps->is_array()) {
    for (const JsonValue& row : steps->items) problems += read_step_row(row, pattern);
  }
  return problems;
}

void read_chain(const JsonValue* chain, Sequence& out) {
  // A missing or non-array chain keeps the default chain that Sequence{} set in read_sequence.
  if (chain == nullptr || !chain->is_array()) return;
  std::size_t taken = 0;
  for (const JsonValue& entry : chain->items) {
    // Only valid entries take a slot; reading stops once CHAIN_CAPACITY slots are filled.
    if (taken == CHAIN_CAPACITY) break;
    const auto pattern = non_negative_integer(&entry);
    // Invalid entries are skipped without counting a problem: [0, -1, 2] gives the chain 0, 2.
    if (!pattern || *pattern >= PATTERN_COUNT) continue;
    out.chain[taken++] = static_cast<std::uint8_t>(*pattern);
  }
  // A chain with no valid entry leaves the default chain and its length in place, so the chain
  // never becomes empty.
  if (taken > 0) out.chain_length = taken;
}

void read_meter(const JsonValue* meter, Sequence& out) {
  if (meter == nullptr || !meter->is_array()) return;
  // Missing parts become 0 and values are capped at 255 before narrowing, so the casts cannot wrap
  // (300 would become 44). A pair that valid_meter refuses leaves the meter as it was, with no
  // problem counted.
  const auto beats = std::min<std::uint64_t>(non_negative_integer(element(*meter, 0)).value_or(0), 255);
  const auto unit = std::min<std::uint64_t>(non_negative_integer(element(*meter, 1)).value_or(0), 255);
  if (valid_meter(static_cast<std::uint8_t>(beats), static_cast<std::uint8_t>(unit))) {
    out.meter_beats = static_cast<std::uint8_t>(beats);
    out.meter_unit = static_cast<std::uint8_t>(unit);
  }
}

// Cuts a valid UTF-8 text to its first `limit` code points.
void cut_to_code_points(std::string& text, std::size_t limit) {
  // Only lead bytes are counted, because bytes of the form 10xxxxxx continue a code point. Cutting
  // at the lead byte of code point limit+1 therefore never splits a sequence; "é" is two bytes
  // counted once.
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) == 0x80) continue;  // continuation byte
    // This is reached at the first lead byte past the limit; with limit 0 the text empties at its
    // first lead byte.
    if (count == limit) {
      text.resize(i);
      return;
    }
    ++count;
  }
}

// Returns options.size() when the word is not an option; matching is exact and case-sensitive.
std::size_t option_position(const Control& control, std::string_view word) {
  for (std::size_t k = 0; k < control.options.size(); ++k) {
    if (control.options[k] == word) return k;
  }
  return control.options.size();
}

void read_switch(const Control& control, const JsonValue& value, Patch& patch,
                 std::vector<std::string>& warnings) {
  // A value that is not a string takes the not-found position, so it gets the same warning as an
  // unknown word.
  const std::size_t k = value.is_string() ? option_position(control, value.text) : control.options.size();
  if (k == control.options.size()) {
    // compact_json shows the value as written; a string keeps its quotes, as in "Saw".
    warnings.push_back(control.label + ": " + compact_json(value) + " isn't a position, so it stays as it was.");
    return;
  }
  if (control.id == "sequencer") {
    // Only the second option turns the sequencer on; any other position stores 0.
    patch.sequencer = k == 1 ? 1 : 0;
  } else if (control.id == "midi_in_mode") {
    // The position is capped at the last MidiInMode value, so extra options in the table still
    // store a valid mode.
    patch.midi_in_mode =
        static_cast<std::uint8_t>(std::min<std::size_t>(k, static_cast<std::size_t>(MidiInMode::ignore)));
  } else {
    const std::size_t index = param_index(control.id);
    // Other switches store their position as a float parameter value, which clamp_param_value
    // limits to the row's range; a switch without a parameter row is ignored.
    if (index != PARAM_COUNT) clamp_param_value(patch.values, index, static_cast<float>(k));
  }
}

void read_number(const Control& control, const JsonValue& value, Patch& patch,
                 std::vector<std::string>& warnings) {
  const std::size_t index = param_index(control.id);
  if (index == PARAM_COUNT) return;  // a control that is no sound parameter
  if (!value.is_number()) {
    warnings.push_back(control.label + " wasn't a number, so it stays as it was.");
    return;
  }
  // nearest_float turns a double outside float range into an infinity before clamping.
  const float wanted = nearest_float(value.number);
  clamp_param_value(patch.values, index, wanted);
  const float stored = patch.values[index];
  // The warning appears only when clamping changed the value, and it quotes the double as written
  // in the file, not the rounded float.
  if (stored != wanted) {
    warnings.push_back(control.label + " was " + decimal_text(value.number) +
                       ", outside its range, so it's now " + number_text(stored) + ".");
  }
}

void read_values(const JsonValue& values, Patch& patch, std::vector<std::string>& warnings) {
  // Walks the controls table, not the JSON members. Unknown keys are therefore ignored, warnings
  // come out in table order, and absent controls keep the base value.
  for (const Control& control : controls().controls) {
    const JsonValue* value = values.find(control.id);
    if (value == nullptr) continue;
    if (control.kind == ControlKind::switch_) {
      read_switch(control, *value, patch, warnings);
    } else {
      read_number(control, *value, patch, warnings);
    }
  }
}

}  // namespace

std::size_t read_sequence(const JsonValue& value, std::uint32_t tempo, Sequence& out) {
  // Starts from a default sequence so nothing of the previous content survives, then sets the
  // given tempo and the initial seed.
  out = Sequence{};
  out.tempo = tempo;
  out.seed = INITIAL_SEED;
  const JsonValue* patterns = value.find("patterns");
  // A value that is not a non-empty object with a "patterns" array yields one problem and leaves
  // the defaults, with the given tempo and INITIAL_SEED.
  if (!value.is_object() || value.members.empty() || patterns == nullptr || !patterns->is_array()) {
    return 1;
  }
  std::size_t problems = 0;
  // Patterns past PATTERN_COUNT are dropped without counting a problem; if there are fewer, the
  // rest stay at their defaults.
  const std::size_t count = std::min(patterns->items.size(), PATTERN_COUNT);
  for (std::size_t j = 0; j < count; ++j) {
    // An element that is no object leaves its pattern default.
    if (patterns->items[j].is_object()) problems += read_pattern(patterns->items[j], out.patterns[j]);
  }
  read_chain(value.find("chain"), out);
  read_meter(value.find("meter"), out);
  // Once the patterns array has been read, a seed that is absent or not a non-negative integer
  // sets 0.
  out.seed = non_negative_integer(value.find("seed")).value_or(0);
  return problems;
}

PatchReadResult read_patch_json(std::string_view text, const Patch& base) {
  // The tempo and sequence steps below write through patch.sequence of the clone, so base must
  // have a sequence.
  DROVMERE_CHECK(base.sequence != nullptr);
  PatchReadResult result;
  // The size is checked in bytes before any parsing is done.
  if (text.size() > MAX_PATCH_BYTES) {
    result.error = PATCH_TOO_LARGE_TEXT;
    return result;
  }
  JsonParseResult parsed = parse_json(text);
  if (!parsed.ok()) {
    result.error = "it isn't a complete JSON file (" + parsed.error.message() + ")";
    return result;
  }
  const JsonValue& document = *parsed.value;
  const JsonValue* format = document.find("format");
  // A missing format, a non-string or any other word refuses the whole text; the "version" member
  // that the writer emits is not checked.
  if (format == nullptr || !format->is_string() || format->text != PATCH_FORMAT) {
    result.error = "it isn't a Drovmere patch (no \"format\": \"drovmere-patch\")";
    return result;
  }

  // From here on nothing refuses the text; every later fault is repaired and at most produces a
  // warning.
  Patch patch = base.clone();
  std::vector<std::string>& warnings = result.warnings;

  // A name that is not a string keeps the base name with no warning. The parser refuses malformed
  // UTF-8, so the cut below gets the valid text it requires.
  if (const JsonValue* name = document.find("name"); name != nullptr && name->is_string()) {
    patch.name = name->text;
    cut_to_code_points(patch.name, MAX_PATCH_NAME_CHARS);
  }

  // An empty values object is skipped just like a missing one.
  if (const JsonValue* values = document.find("values");
      values != nullptr && values->is_object() && !values->members.empty()) {
    read_values(*values, patch, warnings);
  }

  if (const JsonValue* tempo = document.find("tempo"); tempo != nullptr && tempo->is_number()) {
    // The tempo is held in thousandths of a beat per minute: 128.5 becomes 128500 and 120.0004
    // rounds to 120000. It is clamped to MIN_TEMPO..MAX_TEMPO before the cast.
    const double milli = round_half_away(tempo->number * 1000.0);
    patch.sequence->tempo = static_cast<std::uint32_t>(std::clamp(milli, double{MIN_TEMPO}, double{MAX_TEMPO}));
  }

  if (const JsonValue* sequence = document.find("sequence"); sequence != nullptr) {
    // Passes the tempo just read, or the base's, because read_sequence rebuilds the sequence from
    // defaults and would otherwise lose it.
    const std::uint32_t tempo = patch.sequence->tempo;
    const std::size_t problems = read_sequence(*sequence, tempo, *patch.sequence);
    // All sequence problems are reported together as one warning with their count; 1 gives "1
    // part", 3 gives "3 parts".
    if (problems != 0) {
      warnings.push_back(std::to_string(problems) + " part" + (problems == 1 ? "" : "s") +
                         " of the file's step patterns couldn't be read and were left out.");
    }
  }

  result.patch = std::move(patch);
  return result;
}

}  // namespace drovmere
