#pragma once
// The patch file writer: a Patch as JSON text with the format word
// "drovmere-patch". The document is built as a small order-keeping tree and
// printed with a fixed layout (one element per line, one space of indentation
// per level, no line feed after the closing brace). Key order, value forms and
// layout are part of the file format. Editor thread only; never the audio
// thread.

#include "plugin/preset/patch.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace drovmere {

struct PatchTreeEntry;

// One node of a document being built.
struct PatchTree {
  enum class Kind : std::uint8_t {
    raw,     // a number, already formatted; printed as it stands
    string,  // printed as a JSON string
    array,
    object,  // entries printed in insertion order
  };

  Kind kind = Kind::object;
  std::string text;                                     // raw and string
  std::vector<PatchTree> items;                         // array
  std::vector<PatchTreeEntry> entries;                  // object

  [[nodiscard]] static PatchTree raw(std::string text);
  [[nodiscard]] static PatchTree string(std::string text);
  [[nodiscard]] static PatchTree array();
  [[nodiscard]] static PatchTree object();
  // Appends to an array node; chains on named and temporary nodes alike.
  PatchTree& push(PatchTree item) &;
  PatchTree&& push(PatchTree item) &&;
  // Appends an entry to an object node.
  PatchTree& add(std::string key, PatchTree value) &;
  PatchTree&& add(std::string key, PatchTree value) &&;
};

// One (key, value) entry of an object node.
struct PatchTreeEntry {
  std::string key;
  PatchTree value;
};

// Appends the node printed at `depth`: empty arrays and objects as "[]" and
// "{}"; otherwise each element on its own line indented by depth + 1 spaces,
// a "," after all but the last, and the closing bracket on its own line
// indented by depth spaces. Object keys are written as JSON strings followed
// by ": ".
void print_json(const PatchTree& node, std::string& out, std::size_t depth);

// The patch as the text of a patch file. Reads the controls table (parsing it
// on first use) and PARAM_SPECS; the patch is not changed.
[[nodiscard]] std::string write_patch_json(const Patch& patch);

}  // namespace drovmere
