/// Fixed-width input: fields of given widths taken left to right from one line, with implied
/// decimals for reals, blanks after the first character ignored, a comma ending a field early,
/// and skips to a column; and text-line input. The number conversions here are also those of
/// list-style input, so that a number's text means the same under every rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "textio/input.h"

namespace gridharvest {

/// Outcome of reading one field.
enum class FieldStatus {
  Ok,
  BadInteger,  // the characters left are not an optional sign followed by digits
  BadReal,     // the characters left do not form a number
};

/// Walks the fields of one line. A field takes the next `width` columns; columns past the end
/// of the line count as blanks; a comma inside the field ends it there and is consumed.
class FieldCursor {
 public:
  explicit FieldCursor(std::string_view line) : line_(line) {}
  /// The next field's characters (the comma that ended it excluded).
  std::string_view take(int width) {
    const char* start = line_.data() + position_;
    const std::size_t available = line_.size() - position_;
    const std::size_t count = width > 0 ? std::min(static_cast<std::size_t>(width), available) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (start[i] == ',') {
        position_ += i + 1;
        return {start, i};
      }
    }
    position_ += count;
    return {start, count};
  }
  /// values.size() real fields of `width` columns in a row, as parseRealField reads each; the
  /// fast way through a record's value fields. Stops at the first field that is no number:
  /// the values before it are read, the rest untouched.
  FieldStatus takeReals(int width, int decimals, std::span<float> values);
  /// The next field starts at column `column` (1-based), or at the line's end.
  void skipToColumn(int column);

 private:
  std::string_view line_;
  std::size_t position_ = 0;  // 0-based column of the next field, never past the line's end
};

/// Integer field: blanks before the first character skipped, blanks after it ignored, an empty
/// field reads as zero, then an optional sign and digits. A value outside the 32-bit range, or
/// a sign without digits, is BadInteger. `value` is left alone unless the status is Ok.
FieldStatus parseIntegerField(std::string_view field, int32_t& value);

/// Real field with `decimals` implied decimals: as parseIntegerField for blanks; a field with a
/// point is read as written; otherwise the last `decimals` digits of the mantissa (before an
/// exponent) are decimals. The exponent is E, e, D or d with an optionally signed integer, or a
/// sign and digits right after the mantissa. The mantissa needs at least one digit: "+", "-",
/// ".", "E5" are BadReal, and so are a second point and an exponent without digits ("1e").
/// Correctly rounded to the nearest float; a number too large for a float gives an infinity,
/// one too small a zero, both with the number's sign. `value` is left alone unless Ok.
FieldStatus parseRealField(std::string_view field, int decimals, float& value);

/// The next word of `line` from `at` on, blanks before it skipped, read as parseRealField reads
/// a field of the word's characters (no implied decimals): the fast way through a line of
/// numbers written by a list-style write. True with `at` just past the word. False at the end
/// of the line, for a word that is no number, and for a word with any character other than
/// digits, signs, points and exponent letters (a list item of another kind: a comma, a slash,
/// a repeat count, a text); the line is then for the list-style read.
bool parseNumberWord(std::string_view line, std::size_t& at, float& value);
/// The next `count` words of `line` as parseNumberWord reads each, into values[0],
/// values[stride], ...: how many were read before the first that was not, `at` just past the
/// last word read.
std::size_t parseNumberWords(std::string_view line, std::size_t& at, float* values,
                             std::size_t stride, std::size_t count);

/// Text-line input: the first item.size() characters of the next line of `input`, blanks after
/// a shorter line. Returns false, with the item untouched, at the end of the input.
bool readTextLine(TextInput& input, std::span<char> item);

}  // namespace gridharvest
