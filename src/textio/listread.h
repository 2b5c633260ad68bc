/// List-style input: one read takes values for its items in order from as many lines as it
/// needs, starting at a new line and discarding the rest of its last line. Numbers are
/// converted by the field conversions of fixedread.h, so a number reads the same under both
/// rules.
///
/// Grammar of one read (a value is taken for each item in turn):
///   - Values are separated by blanks, by a comma with or without blanks around it, or by the
///     end of a line; lines that hold no value (empty or blank) are skipped.
///   - A slash ends the read: the items not read yet keep their values.
///   - A comma where a value should begin (a comma opening the read, or two commas with only
///     blanks between) is a null value: its item keeps its value. A comma at the start of a line
///     directly after a value that ended the previous line only separates (blanks before the
///     comma, and blank lines between, do not change this).
///   - r*value stands for r copies of the value, r* for r null values. r is a positive count
///     of digits; a value holds at most one asterisk.
///   - Integer item: an optional sign followed by digits, nothing else, within the 32-bit range.
///   - Real item: an optional sign, digits with an optional point, an optional exponent (E, e,
///     D or d and an optionally signed integer, or a sign and digits right after the mantissa).
///     A word whose first character after an optional sign is I or i is infinity, N or n
///     not-a-number, signed as written. No implied decimals: 45 is 45.0. Numbers beyond the
///     float range give an infinity, numbers below it a zero.
///   - Logical item: after an optional point, t or T is true; any other value is false.
///   - Text item: delimited by apostrophes or quotation marks (a doubled delimiter stands for
///     one, the value may go on over line ends, which add nothing to it, an empty value gives
///     blanks), or undelimited up to the next blank, comma, slash or line end. Cut to the
///     item's length or blank-filled. Only a text item takes a value as delimited.
///
/// LEGAL (three integers, earlier values 8 8 8):
///   1,,3        -> 1 8 3          3*0        -> 0 0 0          5 / 9   -> 5 8 8
///   1493,2000   -> two values     1493 / next line 2000 -> two values
///   2*,7        -> 8 8 7          ,2,3       -> 8 2 3
///   1 / next line ,2 3  -> 1 2 3  (the comma only separates)
///   1, / next line ,2 3 -> 1 8 2  (the first comma separated already: a null value)
///   blank line / 4 5 6 7 -> 4 5 6 (7 is discarded with its line)
///   -2147483648 +7 0 -> -2147483648 7 0
/// LEGAL (one real): 45 -> 45.0   -1.5e2 -> -150   2.5D-1 -> 0.25   1.5-3 -> 0.0015
///   .5 -> 0.5   7. -> 7.0   INF -> infinity   -Infinity -> -infinity   NaN -> not-a-number
/// LEGAL (one logical): t T .t. true .TRUE. -> true;  f F y yes 1 x .false. -> false
/// LEGAL (one text of 13 characters): 'data/grid.txt' -> data/grid.txt;  data/grid.txt -> data
///   'a b/c' -> a b/c   'it''s' -> it's   "say ""x""" -> say "x"   '' -> blanks
///   'two / next line lines' -> twolines   'a*b' -> a*b   2*'a*b' -> a*b (twice)
/// ILLEGAL (unreadable input):
///   1.0 or 1e3 into an integer    two into an integer     1.2.3 into a real    x*5 (repeat)
///   2147483648 into an integer    + or - or . into a real     1e or E5 into a real
///   0*5 (repeat)                  3*4*5 (repeat)
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "textio/input.h"

namespace gridharvest {

/// Outcome of taking one item, one value per rule broken.
enum class ListStatus {
  Ok,              // the item got its value, or keeps it (null value, after a slash)
  EndOfInput,      // the input ended before the item got a value
  BadInteger,      // an integer item's value is not an optional sign followed by digits
  BadReal,         // a real item's value is not a number
  BadRepeatCount,  // the characters before an asterisk are not a positive count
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
  // Where the read stands between items. Whatever the state, the items of a running repeat
  // (repeatsLeft_ above zero) are served first, without looking at the text.
  enum class State {
    FirstLine,         // no line taken yet: the read's first value is on a line of its own
    InLine,            // the next value starts at position_ or after blanks and empty lines
    SeparatorPending,  // the last value ended its line: a comma before the next only separates
    Ended,             // a slash ended the read: every further item keeps its value
  };

  // What an item receives.
  enum class Token {
    Null,       // nothing: the item keeps its value
    Value,      // the undelimited characters in value_
    Delimited,  // the characters of a delimited value in value_; only text items take it
  };

  ListStatus next(bool textItem, Token& token);
  ListStatus collectDelimited();
  void endValue();
  std::size_t valueEnd(std::size_t start) const;

  TextInput& input_;
  std::string_view line_;  // the current line of the read
  std::size_t position_ = 0;
  State state_ = State::FirstLine;
  int32_t repeatsLeft_ = 0;       // further items served by the last r* or r*value
  Token repeated_ = Token::Null;  // what those items receive
  std::string_view value_;        // the last value taken, also the repeated one
  std::string delimitedText_;     // the characters of a delimited value
};

/// Ends the run with the report that `status` calls for, naming the console or the file of
/// `input`: unreadable console input, an unreadable record, or reading past the end of a file.
/// Returns when `status` is Ok.
void requireItem(ListStatus status, const TextInput& input);

}  // namespace gridharvest
