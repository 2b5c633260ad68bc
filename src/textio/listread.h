/// List-style input: one read takes values for its items in order from as many lines as it
/// needs, starting at a new line and discarding the rest of its last line.
///
/// Grammar of one read (a value is taken for each item in turn):
///   - Values are separated by blanks, by a comma with or without blanks around it, or by the
///     end of a line; lines that hold no value (empty or blank) are skipped.
///   - A slash ends the read: the items not read yet keep their values.
///   - A comma where a value should begin (a comma opening the read, or two commas with only
///     blanks between) is a null value: its item keeps its value. A comma at the start of a line
///     directly after a value that ended the previous line only separates.
///   - r*value stands for r copies of the value, r* for r null values.
///   - Integer item: an optional sign followed by digits, nothing else.
///   - Real item: an optional sign, digits with an optional point, an optional exponent (E, e,
///     D or d and an optionally signed integer, or a sign and digits right after the mantissa).
///     A word whose first character after an optional sign is I or i is infinity, N or n
///     not-a-number. No implied decimals: 45 is 45.0.
///   - Logical item: after an optional point, t or T is true; any other value is false.
///   - Text item: delimited by apostrophes or quotation marks (a doubled delimiter stands for
///     one, the value may go on over line ends, an empty value gives blanks), or undelimited up
///     to the next blank, comma, slash or line end. Cut to the item's length or blank-filled.
///
/// LEGAL (three integers, earlier values 8 8 8):
///   1,,3        -> 1 8 3          3*0        -> 0 0 0          5 / 9   -> 5 8 8
///   1493,2000   -> two values     1493 / next line 2000 -> two values
///   2*,7        -> 8 8 7          ,2,3       -> 8 2 3
/// ILLEGAL (unreadable input):
///   1.0 or 1e3 into an integer    two into an integer     1.2.3 into a real    x*5 (repeat)
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "textio/input.h"

namespace gridharvest {

/// Outcome of taking one item, one value per rule broken.
enum class ListStatus {
  Ok,             // the item got its value, or keeps it (null value, after a slash)
  EndOfInput,     // the input ended before the item got a value
  BadInteger,     // an integer item's value is not an optional sign followed by digits
  BadReal,        // a real item's value is not a number
  BadRepeatCount, // the characters before an asterisk are not a positive count
};

/// One list-style read over `input`. Create it for each read; take its items in order.
class ListRead {
 public:
  explicit ListRead(TextInput& input);

  ListStatus integer(int32_t& item);
  ListStatus real(float& item);
  ListStatus logical(bool& item);
  ListStatus text(std::span<char> item);

 private:
  // implementation state: current line, position, repeat count, slash seen...
  TextInput& input_;
};

/// Ends the run with the report that `status` calls for, naming the console or the file of
/// `input`: unreadable console input, an unreadable record, or reading past the end of a file.
/// Returns when `status` is Ok.
void requireItem(ListStatus status, const TextInput& input);

}  // namespace gridharvest
