#include "plugin/preset/patch_writer.hpp"

#include "framework/text/json_string.hpp"
#include "plugin/params/controls.hpp"
#include "plugin/preset/json.hpp"
#include "framework/text/number_text.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace drovmere {

PatchTree PatchTree::raw(std::string text) {
  PatchTree node;
  node.kind = Kind::raw;
  node.text = std::move(text);
  return node;
}

PatchTree PatchTree::string(std::string text) {
  PatchTree node;
  node.kind = Kind::string;
  node.text = std::move(text);
  return node;
}

PatchTree PatchTree::array() {
  PatchTree node;
  node.kind = Kind::array;
  return node;
}

PatchTree PatchTree::object() {
  PatchTree node;
  node.kind = Kind::object;
  return node;
}

PatchTree& PatchTree::push(PatchTree item) & {
  items.push_back(std::move(item));
  return *this;
}

PatchTree&& PatchTree::push(PatchTree item) && {
  items.push_back(std::move(item));
  return std::move(*this);
}

PatchTree& PatchTree::add(std::string key, PatchTree value) & {
  entries.push_back(PatchTreeEntry{std::move(key), std::move(value)});
  return *this;
}

PatchTree&& PatchTree::add(std::string key, PatchTree value) && {
  entries.push_back(PatchTreeEntry{std::move(key), std::move(value)});
  return std::move(*this);
}

void print_json(const PatchTree& node, std::string& out, std::size_t depth) {
  switch (node.kind) {
    case PatchTree::Kind::raw:
      out += node.text;
      return;
    case PatchTree::Kind::string:
      append_json_string(out, node.text);
      return;
    case PatchTree::Kind::array:
      if (node.items.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      for (std::size_t i = 0; i < node.items.size(); ++i) {
        out.push_back('\n');
        out.append(depth + 1, ' ');
        print_json(node.items[i], out, depth + 1);
        if (i + 1 < node.items.size()) out.push_back(',');
      }
      out.push_back('\n');
      out.append(depth, ' ');
      out.push_back(']');
      return;
    case PatchTree::Kind::object:
      if (node.entries.empty()) {
        out += "{}";
        return;
      }
      out.push_back('{');
      for (std::size_t i = 0; i < node.entries.size(); ++i) {
        out.push_back('\n');
        out.append(depth + 1, ' ');
        append_json_string(out, node.entries[i].key);
        out += ": ";
        print_json(node.entries[i].value, out, depth + 1);
        if (i + 1 < node.entries.size()) out.push_back(',');
      }
      out.push_back('\n');
      out.append(depth, ' ');
      out.push_back('}');
      return;
  }
}

namespace {

PatchTree whole(std::uint64_t value) { return PatchTree::raw(std::to_string(value)); }

// The option word at `index`, or at the last option when `index` is past it.
// A control without options gives the empty word (never so in the embedded
// table).
std::string option_word(const Control& control, std::size_t index) {
  if (control.options.empty()) return {};
  return control.options[std::min(index, control.options.size() - 1)];
}

// A stepped value cut towards zero to an option index; negative values and
// NaN give 0.
std::size_t option_index(float value) {
  if (!(value > 0.0f)) return 0;
  const float cut = std::trunc(value);
  if (cut >= 1e9f) return static_cast<std::size_t>(1000000000);
  return static_cast<std::size_t>(cut);
}

// A patch keeps its values finite; should one not be, it is written the way
// the engine would take it (NaN as the row's minimum, an infinity clamped to
// the range), so the file stays readable JSON.
float writable_value(std::size_t index, float value) {
  if (std::isfinite(value)) return value;
  const ParamSpec& spec = PARAM_SPECS[index];
  return value != value ? spec.min : std::clamp(value, spec.min, spec.max);
}

// The same for a note's velocity: NaN as 0, an infinity clamped to 0..1.
float writable_velocity(float velocity) {
  if (std::isfinite(velocity)) return velocity;
  return velocity != velocity ? 0.0f : std::clamp(velocity, 0.0f, 1.0f);
}

PatchTree values_tree(const Patch& patch) {
  PatchTree values = PatchTree::object();
  for (const Control& control : controls().controls) {
    if (control.id == "sequencer") {
      values.add(control.id, PatchTree::string(option_word(control, patch.sequencer)));
      continue;
    }
    if (control.id == "midi_in_mode") {
      values.add(control.id, PatchTree::string(option_word(control, patch.midi_in_mode)));
      continue;
    }
    const std::size_t index = param_index(control.id);
    if (index == PARAM_COUNT) continue;  // a control that is no sound parameter
    const float value = writable_value(index, patch.values[index]);
    if (PARAM_SPECS[index].smoothing == SmoothingMode::stepped) {
      values.add(control.id, PatchTree::string(option_word(control, option_index(value))));
    } else {
      values.add(control.id, PatchTree::raw(number_text(value)));
    }
  }
  return values;
}

// Steps that differ from a default step in any way except their unused note
// slots get a row: [index, probability, ratchets, random (0/1), [notes...]],
// each note [pitch, velocity, length, gate, accent, slide].
PatchTree step_rows(const Pattern& pattern) {
  PatchTree rows = PatchTree::array();
  for (std::size_t s = 0; s < STEPS_PER_PATTERN; ++s) {
    const Step& step = pattern.steps[s];
    const bool plain = step.note_count == 0 && step.probability == 100 && step.ratchets == 1 &&
                       step.random_ratchets == 0;
    if (plain) continue;
    PatchTree notes = PatchTree::array();
    const std::size_t count = std::min<std::size_t>(step.note_count, NOTES_PER_STEP);
    for (std::size_t n = 0; n < count; ++n) {
      const StepNote& note = step.notes[n];
      notes.push(PatchTree::array()
                     .push(whole(note.pitch))
                     .push(PatchTree::raw(number_text(writable_velocity(note.velocity))))
                     .push(whole(note.length))
                     .push(whole(note.gate))
                     .push(whole(note.accent != 0 ? 1 : 0))
                     .push(whole(note.slide != 0 ? 1 : 0)));
    }
    rows.push(PatchTree::array()
                  .push(whole(s))
                  .push(whole(step.probability))
                  .push(whole(step.ratchets))
                  .push(whole(step.random_ratchets != 0 ? 1 : 0))
                  .push(std::move(notes)));
  }
  return rows;
}

PatchTree sequence_tree(const Sequence& sequence) {
  PatchTree chain = PatchTree::array();
  const std::size_t chain_length = std::min<std::uint64_t>(sequence.chain_length, CHAIN_CAPACITY);
  for (std::size_t c = 0; c < chain_length; ++c) chain.push(whole(sequence.chain[c]));

  PatchTree patterns = PatchTree::array();
  for (const Pattern& pattern : sequence.patterns) {
    patterns.push(PatchTree::object()
                      .add("length", whole(pattern.length))
                      .add("division", whole(pattern.division))
                      .add("swing", whole(pattern.swing))
                      .add("steps", step_rows(pattern)));
  }

  return PatchTree::object()
      .add("chain", std::move(chain))
      .add("meter", PatchTree::array().push(whole(sequence.meter_beats)).push(whole(sequence.meter_unit)))
      .add("seed", whole(sequence.seed))
      .add("patterns", std::move(patterns));
}

// Beats per minute: whole when the tempo is a multiple of 1000, otherwise
// the shortest decimal of tempo / 1000 in double precision (128500 -> 128.5).
std::string tempo_text(std::uint32_t tempo) {
  if (tempo % 1000 == 0) return std::to_string(tempo / 1000);
  return decimal_text(static_cast<double>(tempo) / 1000.0);
}

}  // namespace

std::string write_patch_json(const Patch& patch) {
  const PatchTree document = PatchTree::object()
                                 .add("format", PatchTree::string("drovmere-patch"))
                                 .add("version", whole(1))
                                 .add("name", PatchTree::string(patch.name))
                                 .add("values", values_tree(patch))
                                 .add("tempo", PatchTree::raw(tempo_text(patch.sequence->tempo)))
                                 .add("sequence", sequence_tree(*patch.sequence));
  std::string out;
  print_json(document, out, 0);
  return out;
}

}  // namespace drovmere
