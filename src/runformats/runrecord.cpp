/*
 * Turns a run record into JSON text and reads such text back. Reading goes in two stages: Reader
 * parses the whole text into a tree of Value nodes, then readRunRecord picks the fields out of the
 * tree through Fields. Both stages keep the first error only and let later ones pass, so the
 * message names the earliest trouble. Writer and reader share the key names and the format
 * constants, so a key changed on one side must change on the other.
 */
#include "runformats/runrecord.h"

#include <charconv>
#include <cstdio>
#include <memory>
#include <utility>

namespace gridharvest {

namespace {

constexpr std::string_view FORMAT = "gridharvest run record";
// Compared for equality on reading, so a new number turns away the records that carry the old one.
// The message in readRunRecord spells the number out and has to change with it.
constexpr int64_t LAYOUT_VERSION = 1;

// Nesting deeper than a record's own is no record: the bound keeps a hostile file from
// exhausting the stack of the recursive reader.
constexpr int MOST_DEPTH = 16;

std::string integer(int64_t value) { return std::to_string(value); }

std::string yearsObject(const RunRecordYears& years) {
  return "{\"first\": " + integer(years.first) + ", \"last\": " + integer(years.last) + "}";
}

// A JSON value as read: only what a record needs (integers, no fractions or exponents).
struct Value {
  enum class Kind { Null, Boolean, Integer, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  int64_t integer = 0;
  std::string text;
  std::vector<Value> items;       // an array's items, or an object's values
  std::vector<std::string> keys;  // an object's keys, one for each of its items

  // Looks the key up in order, so the first of two equal keys wins. Values other than objects have
  // no keys and give null. The pointer leads into this value's items and lasts only as long as
  // they stay unchanged.
  const Value* member(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &items[i];
    }
    return nullptr;
  }
};

// Recursive descent over RFC 8259, less fractions and exponents.
class Reader {
 public:
  // Keeps a view, so the text must outlive the reader. The position at_ is the next unread byte
  // and never passes the end, which keeps the substr calls below from throwing.
  explicit Reader(std::string_view text) : text_(text) {}

  // Succeeds only if one value fills the whole text, blanks around it aside; a second value after
  // the first is an error.
  bool document(Value& value) {
    if (!parse(value, 0)) return false;
    skipBlanks();
    if (at_ != text_.size()) return fail("text after the record");
    return true;
  }
  const std::string& error() const { return error_; }

 private:
  // Returns false so that callers can fail and return in one statement. The first message stays
  // while the failure passes up through the recursion. Bytes count from 1: an empty text fails at
  // byte 1.
  bool fail(std::string_view what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(at_ + 1);
    return false;
  }
  void skipBlanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  // Blanks are skipped even when the character is not found, so a caller can try one character
  // after another from the same place.
  bool take(char c) {
    skipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // Looks at the word's own letters only. In "truex" the word is taken, and the x then fails in
  // the caller as a missing comma or as text after the record.
  bool word(std::string_view w) {
    if (text_.substr(at_, w.size()) != w) return fail("no JSON value");
    at_ += w.size();
    return true;
  }

  // Chooses by the first character, and whatever fits no other kind goes to number, which reports
  // it if it is none. The root has depth 0 and each array or object adds 1; a record's deepest
  // values, the fields of an input, sit at depth 3.
  bool parse(Value& value, int depth) {
    if (depth > MOST_DEPTH) return fail("nesting too deep");
    skipBlanks();
    if (at_ >= text_.size()) return fail("the end of the text where a value should be");
    const char c = text_[at_];
    if (c == '{') return object(value, depth);
    if (c == '[') return array(value, depth);
    if (c == '"') {
      value.kind = Value::Kind::String;
      return string(value.text);
    }
    if (c == 't' || c == 'f') {
      value.kind = Value::Kind::Boolean;
      value.boolean = c == 't';
      return word(c == 't' ? "true" : "false");
    }
    if (c == 'n') {
      value.kind = Value::Kind::Null;
      return word("null");
    }
    return number(value);
  }

  bool number(Value& value) {
    const char* first = text_.data() + at_;
    const char* last = text_.data() + text_.size();
    // JSON has no "+" and no leading zeros; from_chars would take neither anyway, but "-0" and
    // "01" need their own checks.
    const std::size_t digitsAt = at_ + (first < last && *first == '-' ? 1 : 0);
    // Only a zero followed by another digit is refused: "-012" fails here, while "0" and "-0" pass
    // and both read as 0.
    if (digitsAt + 1 < text_.size() && text_[digitsAt] == '0' && text_[digitsAt + 1] >= '0' &&
        text_[digitsAt + 1] <= '9') {
      return fail("a number with a leading zero");
    }
    const auto [end, status] = std::from_chars(first, last, value.integer);
    // A number outside the 64-bit range fails here too, as does a minus sign without digits.
    if (status != std::errc() || end == first) return fail("no JSON value");
    // from_chars stops at the point of "12.5" with 12 in hand; without this test the error would
    // be reported as a missing comma.
    if (end < last && (*end == '.' || *end == 'e' || *end == 'E')) {
      return fail("a number that is no integer");
    }
    at_ += static_cast<std::size_t>(end - first);
    value.kind = Value::Kind::Integer;
    return true;
  }

  // Reads the digits from the highest down, moving the earlier ones up by 4 bits each time: "00e9"
  // gives 0xE9.
  bool hex4(uint32_t& unit) {
    if (at_ + 4 > text_.size()) return fail("a cut \\u escape");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      unit <<= 4;
      if (h >= '0' && h <= '9') {
        unit |= static_cast<uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        unit |= static_cast<uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        unit |= static_cast<uint32_t>(h - 'A' + 10);
      } else {
        return fail("a \\u escape that is not 4 hexadecimal digits");
      }
    }
    return true;
  }

  // Takes a whole code point, as escape has already joined or refused surrogates. The leading byte
  // tells the length and each byte after it carries 6 bits: 0xE9 becomes 0xC3 0xA9.
  static void appendUtf8(std::string& out, uint32_t point) {
    if (point < 0x80) {
      out += static_cast<char>(point);
    } else if (point < 0x800) {
      out += static_cast<char>(0xC0 | (point >> 6));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      out += static_cast<char>(0xE0 | (point >> 12));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (point >> 18));
      out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (point & 0x3F));
    }
  }

  // Entered with the backslash already taken.
  bool escape(std::string& out) {
    if (at_ >= text_.size()) return fail("a cut string");
    const char e = text_[at_++];
    switch (e) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        break;
      default:
        return fail("an unknown escape");
    }
    uint32_t unit = 0;
    if (!hex4(unit)) return false;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("a lone low surrogate");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      uint32_t low = 0;
      if (text_.substr(at_, 2) != "\\u") return fail("a high surrogate without its pair");
      at_ += 2;
      if (!hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail("a high surrogate without its pair");
      // Each half carries 10 bits, counted from 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
      // 0x200 = 0x1F600.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    appendUtf8(out, unit);
    return true;
  }

  bool string(std::string& out) {
    ++at_;  // the opening quote
    for (;;) {
      if (at_ >= text_.size()) return fail("a cut string");
      const char c = text_[at_++];
      if (c == '"') return true;
      // Where char is signed, the bytes of non-ASCII characters are negative; without the cast
      // they would count as control characters. They are copied as they stand.
      if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a string");
      if (c != '\\') {
        out += c;
      } else if (!escape(out)) {
        return false;
      }
    }
  }

  // An empty array is settled before the loop, so a value must follow each comma and "[1,]" fails.
  // The reference to the last item holds during the recursion, which adds only to that item's own
  // vectors.
  bool array(Value& value, int depth) {
    value.kind = Value::Kind::Array;
    ++at_;
    if (take(']')) return true;
    for (;;) {
      value.items.emplace_back();
      if (!parse(value.items.back(), depth + 1)) return false;
      if (take(']')) return true;
      if (!take(',')) return fail("no comma or closing bracket in an array");
    }
  }

  bool object(Value& value, int depth) {
    value.kind = Value::Kind::Object;
    ++at_;
    if (take('}')) return true;
    for (;;) {
      skipBlanks();
      if (at_ >= text_.size() || text_[at_] != '"') return fail("no key in an object");
      std::string key;
      if (!string(key)) return false;
      if (!take(':')) return fail("no colon after a key");
      // Key and value are added as a pair, since member finds the value by the key's index.
      value.keys.push_back(std::move(key));
      value.items.emplace_back();
      if (!parse(value.items.back(), depth + 1)) return false;
      if (take('}')) return true;
      if (!take(',')) return fail("no comma or closing brace in an object");
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

// The record's fields, each of its kind; `error` names the first that is missing or wrong.
class Fields {
 public:
  // Writes into the caller's string, which must outlive this object. A message already there is
  // kept.
  explicit Fields(std::string& error) : error_(error) {}

  // An optional field may be absent or null, but one of another kind is still an error. An object
  // argument that is no object counts as lacking the key, so an input given as 5 is reported for
  // its "role".
  const Value* get(const Value& object, std::string_view key, Value::Kind kind, bool optional) {
    const Value* value = object.kind == Value::Kind::Object ? object.member(key) : nullptr;
    if (value != nullptr && value->kind == kind) return value;
    if (optional && (value == nullptr || value->kind == Value::Kind::Null)) return nullptr;
    if (error_.empty()) error_ = "the record's \"" + std::string(key) + "\" is missing or wrong";
    return nullptr;
  }
  // A missing text comes back empty and a missing number as 0, just like real ones; only the error
  // string tells them apart.
  std::string text(const Value& object, std::string_view key, bool optional = false) {
    const Value* value = get(object, key, Value::Kind::String, optional);
    return value ? value->text : std::string();
  }
  int64_t number(const Value& object, std::string_view key) {
    const Value* value = get(object, key, Value::Kind::Integer, false);
    return value ? value->integer : 0;
  }
  // Returns a value even when "first" or "last" is wrong, so the caller must look at the error
  // before using it.
  std::optional<RunRecordYears> years(const Value& object, std::string_view key, bool optional) {
    const Value* value = get(object, key, Value::Kind::Object, optional);
    if (value == nullptr) return std::nullopt;
    return RunRecordYears{number(*value, "first"), number(*value, "last")};
  }

 private:
  std::string& error_;
};

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string runRecordText(const RunRecord& record) {
  std::string out =
      "{\"format\": " + jsonString(FORMAT) + ", \"version\": " + integer(LAYOUT_VERSION) + ",\n";
  out += " \"program\": " + jsonString(record.program) +
         ", \"program_version\": " + jsonString(record.programVersion) + ",\n";
  out += " \"date\": " + jsonString(record.date) + ",\n";
  out += " \"command_line\": [";
  for (std::size_t i = 0; i < record.commandLine.size(); ++i) {
    out += (i ? ", " : "") + jsonString(record.commandLine[i]);
  }
  out += "],\n \"inputs\": [";
  for (std::size_t i = 0; i < record.inputs.size(); ++i) {
    const RunRecordInput& input = record.inputs[i];
    out += (i ? ", " : "");
    out += "{\"role\": " + jsonString(input.role) + ", \"path\": " + jsonString(input.path) +
           ", \"bytes\": " + integer(input.bytes) + "}";
  }
  out += "],\n \"atlas\": " + jsonString(record.atlas) + ",\n";
  out += " \"selection\": {\"mode\": " + jsonString(record.mode) + ", ";
  // Any mode but "sites" is written with a region, while readRunRecord accepts only "region" and
  // "sites".
  out += record.mode == "sites" ? "\"sites\": " + jsonString(record.sites)
                                : "\"region\": " + jsonString(record.region);
  out += ", \"every\": " + integer(record.every) + "},\n";
  out += " \"years\": " + yearsObject(record.years) + ",\n";
  // Without an anomaly period the key stays, holding null, which the reader takes as absent.
  out += " \"anomalies\": " + (record.anomalies ? yearsObject(*record.anomalies) : "null") + ",\n";
  out += " \"counts\": {\"cells_found\": " + integer(record.cellsFound) +
         ", \"fewer_than_2_values\": " + integer(record.cellsTooFew) +
         ", \"no_spread\": " + integer(record.cellsNoSpread) + "}}\n";
  return out;
}

// Returns a record exactly when `error` ends up empty. Keys it does not ask for are ignored.
std::optional<RunRecord> readRunRecord(std::string_view text, std::string& error) {
  error.clear();
  Value root;
  Reader reader(text);
  if (!reader.document(root)) {
    error = "no JSON: " + reader.error();
    return std::nullopt;
  }
  Fields fields(error);
  // A missing or mistyped field has set its own message by now, so the general one serves only for
  // fields that are present with other contents.
  if (fields.text(root, "format") != FORMAT || fields.number(root, "version") != LAYOUT_VERSION) {
    if (error.empty()) error = "not a gridharvest run record of version 1";
    return std::nullopt;
  }
  RunRecord record;
  record.program = fields.text(root, "program");
  record.programVersion = fields.text(root, "program_version");
  record.date = fields.text(root, "date");
  if (const Value* line = fields.get(root, "command_line", Value::Kind::Array, false)) {
    for (const Value& item : line->items) {
      if (item.kind != Value::Kind::String) {
        if (error.empty()) error = "the record's \"command_line\" holds no text";
        break;
      }
      record.commandLine.push_back(item.text);
    }
  }
  if (const Value* inputs = fields.get(root, "inputs", Value::Kind::Array, false)) {
    for (const Value& item : inputs->items) {
      // Braces evaluate from left to right, so the first faulty field of an input is the one
      // named. A faulty input is still appended, but the check at the end discards the whole
      // record.
      record.inputs.push_back(RunRecordInput{fields.text(item, "role"), fields.text(item, "path"),
                                             fields.number(item, "bytes")});
    }
  }
  record.atlas = fields.text(root, "atlas");
  if (const Value* selection = fields.get(root, "selection", Value::Kind::Object, false)) {
    record.mode = fields.text(*selection, "mode");
    if (record.mode == "sites") {
      record.sites = fields.text(*selection, "sites");
    } else if (record.mode == "region") {
      // A missing mode reads as empty and also lands in the last branch, where the message already
      // set is kept.
      record.region = fields.text(*selection, "region");
    } else if (error.empty()) {
      error = "the record's selection mode is neither region nor sites";
    }
    record.every = fields.number(*selection, "every");
  }
  // The fallback only lets reading go on: years are required here, so their absence has set the
  // error.
  record.years = fields.years(root, "years", false).value_or(RunRecordYears{});
  record.anomalies = fields.years(root, "anomalies", true);
  if (const Value* counts = fields.get(root, "counts", Value::Kind::Object, false)) {
    record.cellsFound = fields.number(*counts, "cells_found");
    record.cellsTooFew = fields.number(*counts, "fewer_than_2_values");
    record.cellsNoSpread = fields.number(*counts, "no_spread");
  }
  // The one check for all the fields above, which carry on with empty values after an error; a new
  // field needs no check of its own if it is read through Fields.
  if (!error.empty()) return std::nullopt;
  return record;
}

}  // namespace gridharvest
