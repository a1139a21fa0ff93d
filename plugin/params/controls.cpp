/*
 * Parses the controls TOML document, which is built into the program, into a ControlsTable of
 * modules and controls, and checks it strictly: unknown keys, missing required fields, wrong value
 * types and out-of-range integers all fail. Each reader throws a private Fault that carries a
 * message and, where known, a source position. parse_controls catches both that and toml++'s own
 * parse_error, then puts the line, column and a caret in front of the message. A record may be
 * written as a table keyed by field or as an array in field order, and table entries are visited
 * in document order so that the fault reported is the earliest one in the text.
 * parse_controls_or_stop turns any failure into a fatal stop, and controls() parses the document
 * only once.
 */
#include "plugin/params/controls.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include <toml++/toml.h>

#include "core/base/check.hpp"
#include "plugin/params/controls_toml.hpp"  // generated from controls.toml at build time

namespace drovmere {

namespace {

// The reader's fault: its message and, when known, the place in the document.
struct Fault {
  std::string message;
  toml::source_position where{};  // line 0: place unknown
};

[[noreturn]] void fail(std::string message, const toml::node* at = nullptr) {
  Fault fault{std::move(message), {}};
  // The position reported is where the offending node begins in the document.
  if (at != nullptr) fault.where = at->source().begin;
  throw fault;
}

[[noreturn]] void fail_at(std::string message, toml::source_position where) {
  throw Fault{std::move(message), where};
}

// The key order of each record, as the error messages list them.
constexpr auto TOP_FIELDS = std::to_array<std::string_view>({"module", "control"});
constexpr auto MODULE_FIELDS = std::to_array<std::string_view>({"id", "title", "caption"});
constexpr auto CONTROL_FIELDS = std::to_array<std::string_view>({
    "id",  "fernhook", "module", "kind", "position", "label", "term",    "tooltip", "tip",
    "min", "max",      "default", "step", "unit",     "curve", "skew",   "options", "option_labels"});
// read_control_field handles fields 0 to 16 by their index and uses its default branch for index
// 17, so a change in this count must go through that switch too.
static_assert(CONTROL_FIELDS.size() == 18, "a control record has 18 fields");
constexpr auto KIND_WORDS = std::to_array<std::string_view>({"knob", "fader", "switch"});
constexpr auto CURVE_WORDS = std::to_array<std::string_view>({"linear", "log", "exp"});

// toml++ hands a date, a time or a date-time over as its own value type; the
// reader sees one as a table with a single private key, so it fails where a
// record is expected with that key named.
constexpr std::string_view DATE_KEY = "$__toml_private_datetime";

// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
template <std::size_t N>
std::string expected_names(const std::array<std::string_view, N>& names) {
  std::string text;
  // With two names, TOP_FIELDS reads "`module` or `control`". KIND_WORDS, which has three, reads
  // "one of `knob`, `fader`, `switch`".
  if constexpr (N == 2) {
    text = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  } else {
    text = "one of ";
    for (std::size_t i = 0; i < N; ++i) {
      if (i > 0) text += ", ";
      text += "`" + std::string(names[i]) + "`";
    }
  }
  return text;
}

// A text between double quotes with quotes, backslashes and control
// characters escaped; non-ASCII characters stay as they are.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", c);
          out += buffer;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// A float as the messages show it: shortest round-trip digits, never an
// exponent, always with a decimal point.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Fixed notation writes every digit with no exponent, so extreme magnitudes can run past 300
  // characters; 400 characters is enough for any finite double.
  char buffer[400];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  std::string text(buffer, result.ptr);
  // Fixed shortest round-trip output of a whole number has no point, so 3.0 would come out as "3".
  // This appends ".0" to give "3.0", while 0.1 stays "0.1".
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

bool is_date(const toml::node& node) {
  return node.is_date() || node.is_time() || node.is_date_time();
}

// How a fault names the value it found.
std::string unexpected(const toml::node& node) {
  if (const auto* s = node.as_string()) return "string " + quoted(s->get());
  if (const auto* i = node.as_integer()) return "integer `" + std::to_string(i->get()) + "`";
  if (const auto* f = node.as_floating_point()) return "floating point `" + float_text(f->get()) + "`";
  if (const auto* b = node.as_boolean()) return std::string("boolean `") + (b->get() ? "true" : "false") + "`";
  if (node.is_array()) return "sequence";
  // A date, time or date-time also falls through to this branch, because none of the checks above
  // match it.
  return "map";  // a table, or a date read as a table
}

[[noreturn]] void invalid_type(const toml::node& node, std::string_view expected) {
  fail("invalid type: " + unexpected(node) + ", expected " + std::string(expected), &node);
}

// A table's entries in document order (toml++ keeps them sorted by key).
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (auto&& [key, node] : table) entries.emplace_back(&key, &node);
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const toml::source_position pa = a.first->source().begin;
    const toml::source_position pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return entries;
}

template <std::size_t N>
int field_index(const std::array<std::string_view, N>& fields, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i] == key) return static_cast<int>(i);
  }
  return -1;
}

template <std::size_t N>
[[noreturn]] void unknown_field(std::string_view key, const std::array<std::string_view, N>& fields,
                                toml::source_position where) {
  fail_at("unknown field `" + std::string(key) + "`, expected " + expected_names(fields), where);
}

// ---- field values

std::string read_text(const toml::node& node) {
  if (const auto* s = node.as_string()) return s->get();
  invalid_type(node, "a string");
}

double read_number(const toml::node& node) {
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  if (const auto* f = node.as_floating_point()) return f->get();
  invalid_type(node, "f64");
}

std::uint32_t read_u32(const toml::node& node) {
  const auto* i = node.as_integer();
  if (i == nullptr) invalid_type(node, "u32");
  const std::int64_t value = i->get();
  // Only 0 through 4294967295 are accepted. Both -1 and 4294967296 fail here, with the integer
  // shown in the message.
  if (value < 0 || value > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max())) {
    fail("invalid value: integer `" + std::to_string(value) + "`, expected u32", &node);
  }
  return static_cast<std::uint32_t>(value);
}

// The first two elements; any after them are ignored.
std::array<std::uint32_t, 2> read_position(const toml::node& node) {
  const auto* array = node.as_array();
  if (array == nullptr) invalid_type(node, "an array of length 2");
  // An array such as [3] fails with "invalid length 1", while [3, 4, 5] is accepted and gives {3,
  // 4}.
  if (array->size() < 2) {
    fail("invalid length " + std::to_string(array->size()) + ", expected an array of length 2", &node);
  }
  return {read_u32((*array)[0]), read_u32((*array)[1])};
}

template <typename Enum, std::size_t N>
Enum read_word(const toml::node& node, const std::array<std::string_view, N>& words,
               std::string_view enum_name) {
  const auto* s = node.as_string();
  if (s == nullptr) invalid_type(node, "enum " + std::string(enum_name));
  const int index = field_index(words, s->get());
  if (index < 0) {
    fail("unknown variant `" + s->get() + "`, expected " + expected_names(words), &node);
  }
  // The cast requires the word lists to follow the order of the enum's values: "log" at index 1
  // becomes the ControlCurve with value 1.
  return static_cast<Enum>(index);
}

std::vector<std::string> read_texts(const toml::node& node) {
  const auto* array = node.as_array();
  if (array == nullptr) invalid_type(node, "a sequence");
  std::vector<std::string> texts;
  texts.reserve(array->size());
  for (const toml::node& element : *array) texts.push_back(read_text(element));
  return texts;
}

// Tried as a number first, then as a text.
Value read_value(const toml::node& node) {
  // An integer is widened to double, so `default = 3` and `default = 3.0` give the same Value.
  // Booleans, arrays and tables match none of the three branches and fail.
  if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  if (const auto* f = node.as_floating_point()) return f->get();
  if (const auto* s = node.as_string()) return s->get();
  fail("data did not match any variant of untagged enum Value", &node);
}

// ---- records

void read_module_field(Module& module, int field, const toml::node& node) {
  // Only field_index produces the field number, so it falls between 0 and 2, and the default
  // branch is the caption.
  switch (field) {
    case 0: module.id = read_text(node); break;
    case 1: module.title = read_text(node); break;
    default: module.caption = read_text(node); break;
  }
}

void read_control_field(Control& control, int field, const toml::node& node) {
  switch (field) {
    case 0: control.id = read_text(node); break;
    case 1: control.fernhook = read_text(node); break;
    case 2: control.module = read_text(node); break;
    case 3: control.kind = read_word<ControlKind>(node, KIND_WORDS, "ControlKind"); break;
    case 4: control.position = read_position(node); break;
    case 5: control.label = read_text(node); break;
    case 6: control.term = read_text(node); break;
    case 7: control.tooltip = read_text(node); break;
    case 8: control.tip = read_text(node); break;
    case 9: control.min = read_number(node); break;
    case 10: control.max = read_number(node); break;
    case 11: control.default_value = read_value(node); break;
    case 12: control.step = read_number(node); break;
    case 13: control.unit = read_text(node); break;
    case 14: control.curve = read_word<ControlCurve>(node, CURVE_WORDS, "ControlCurve"); break;
    case 15: control.skew = read_number(node); break;
    case 16: control.options = read_texts(node); break;
    default: control.option_labels = read_texts(node); break;
  }
}

// Reads one record from a table (by key) or an array (by position).
// `optional` marks the fields that may be absent.
template <typename Record, std::size_t N, typename ReadField>
Record read_record(const toml::node& node, const std::array<std::string_view, N>& fields,
                   const std::array<bool, N>& optional, std::string_view struct_name,
                   ReadField read_field) {
  // The record is value-initialised, so an optional field that is left out keeps its default: an
  // empty string, or an empty list for options.
  Record record{};
  if (const auto* table = node.as_table()) {
    std::array<bool, N> seen{};
    for (const auto& [key, value] : in_document_order(*table)) {
      const int field = field_index(fields, key->str());
      if (field < 0) unknown_field(key->str(), fields, key->source().begin);
      read_field(record, field, *value);
      seen[static_cast<std::size_t>(field)] = true;
    }
    for (std::size_t i = 0; i < N; ++i) {
      // Missing fields are checked only after every key has been read. An unknown or mistyped key
      // is therefore reported before a missing field, and the missing-field fault points at the
      // table itself.
      if (!seen[i] && !optional[i]) {
        fail("missing field `" + std::string(fields[i]) + "`", &node);
      }
    }
    return record;
  }
  if (const auto* array = node.as_array()) {
    // Elements after the last field are not looked at.
    for (std::size_t i = 0; i < N; ++i) {
      if (i < array->size()) {
        read_field(record, static_cast<int>(i), (*array)[i]);
      } else if (!optional[i]) {
        fail("invalid length " + std::to_string(i) + ", expected struct " + std::string(struct_name) +
                 " with " + std::to_string(N) + " elements",
             &node);
      }
    }
    return record;
  }
  // A date in the place of a record is reported as an unknown field with toml++'s private date
  // key, to match how a date-as-table shows up.
  if (is_date(node)) unknown_field(DATE_KEY, fields, node.source().begin);
  invalid_type(node, "struct " + std::string(struct_name));
}

template <typename Record, std::size_t N, typename ReadField>
std::vector<Record> read_records(const toml::node& node, const std::array<std::string_view, N>& fields,
                                 const std::array<bool, N>& optional, std::string_view struct_name,
                                 ReadField read_field) {
  const auto* array = node.as_array();
  if (array == nullptr) invalid_type(node, "a sequence");
  std::vector<Record> records;
  records.reserve(array->size());
  for (const toml::node& element : *array) {
    records.push_back(read_record<Record>(element, fields, optional, struct_name, read_field));
  }
  return records;
}

// Which fields of each record may be left out, in field order.
constexpr auto MODULE_OPTIONAL = std::to_array<bool>({false, false, false});
// Only fernhook, options and option_labels may be left out of a control. Every module field is
// required.
constexpr auto CONTROL_OPTIONAL = std::to_array<bool>({false, true,  false, false, false, false,
                                                       false, false, false, false, false, false,
                                                       false, false, false, false, true,  true});
// (read_records takes fields and flags of one length, so a missing flag
// fails the build.)

ControlsTable read_table(const toml::table& root) {
  ControlsTable table;
  bool have_modules = false;
  bool have_controls = false;
  // Because the keys are taken in document order, a fault in whichever top-level array comes first
  // in the text is the one reported.
  for (const auto& [key, value] : in_document_order(root)) {
    const int field = field_index(TOP_FIELDS, key->str());
    if (field < 0) unknown_field(key->str(), TOP_FIELDS, key->source().begin);
    if (field == 0) {
      table.modules = read_records<Module>(*value, MODULE_FIELDS, MODULE_OPTIONAL, "Module", read_module_field);
      have_modules = true;
    } else {
      table.controls =
          read_records<Control>(*value, CONTROL_FIELDS, CONTROL_OPTIONAL, "Control", read_control_field);
      have_controls = true;
    }
  }
  // Missing arrays are checked after the loop, so a fault inside an array that is present is
  // reported first.
  if (!have_modules) fail("missing field `module`");
  if (!have_controls) fail("missing field `control`");
  return table;
}

// The fault's place in front of its message: line and column, then the line
// itself with a caret under the column.
std::string with_place(std::string_view document, const std::string& message, toml::source_position where) {
  if (where.line == 0) return message;
  std::string_view line = document;
  // Lines are counted from 1. If the position lies past the end of the document, the shown line is
  // empty rather than out of range.
  for (std::uint32_t n = 1; n < where.line; ++n) {
    const std::size_t end = line.find('\n');
    line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
  }
  line = line.substr(0, line.find('\n'));
  // The carriage return is trimmed so that a document with CRLF line endings still lines up with
  // the caret.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::string number = std::to_string(where.line);
  const std::string gutter(number.size(), ' ');
  // Column 0 is treated as column 1, because the caret padding below would otherwise underflow on
  // column - 1.
  const std::uint32_t column = where.column == 0 ? 1 : where.column;
  std::string text = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
  text += gutter + " |\n";
  text += number + " | " + std::string(line) + "\n";
  text += gutter + " | " + std::string(column - 1, ' ') + "^\n";
  text += message;
  return text;
}

}  // namespace

ControlsParse parse_controls(std::string_view document) {
  ControlsParse result;
  try {
    const toml::table root = toml::parse(document);
    result.table = read_table(root);
  } catch (const toml::parse_error& error) {
    // message keeps the bare description and error adds the place. A test can check either one
    // without parsing the other.
    result.message = std::string(error.description());
    result.error = with_place(document, result.message, error.source().begin);
  } catch (const Fault& fault) {
    result.message = fault.message;
    result.error = with_place(document, fault.message, fault.where);
  }
  return result;
}

std::string_view controls_document() noexcept { return CONTROLS_TOML; }

ControlsTable parse_controls_or_stop(std::string_view document) {
  ControlsParse result = parse_controls(document);
  // quoted escapes the newlines that with_place adds, so the whole error fits on the one-line stop
  // message.
  if (!result.table) fatal_stop("controls.toml parses: " + quoted(result.error));
  return std::move(*result.table);
}

const ControlsTable& controls() {
  // Initialised once, thread-safely: callers arriving during the parse wait.
  static const ControlsTable table = parse_controls_or_stop(CONTROLS_TOML);
  return table;
}

}  // namespace drovmere
