#include "textio/listread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "textio/fixedread.h"
#include "textio/report.h"
#include "textio/textfield.h"

namespace gridharvest {

namespace {

// What a character means to an undelimited value: most characters belong to it; a blank, a
// comma and a slash end it, as the line's end does; an asterisk ends the repeat count before it.
enum class ValueCharacter : uint8_t { Part, End, Asterisk };

constexpr std::array<ValueCharacter, 256> VALUE_CHARACTERS = [] {
  std::array<ValueCharacter, 256> kinds{};
  for (const char c : {' ', ',', '/'}) kinds[static_cast<unsigned char>(c)] = ValueCharacter::End;
  kinds[static_cast<unsigned char>('*')] = ValueCharacter::Asterisk;
  return kinds;
}();

inline ValueCharacter kindOf(char c) { return VALUE_CHARACTERS[static_cast<unsigned char>(c)]; }

inline bool endsValue(char c) { return kindOf(c) == ValueCharacter::End; }

inline std::size_t skipBlanks(std::string_view line, std::size_t position) {
  while (position < line.size() && line[position] == ' ') ++position;
  return position;
}

inline bool isDelimiter(char c) { return c == '\'' || c == '"'; }

// A repeat count: digits without a sign, read by the integer rule, giving a positive count.
// The count is part of a value, so it holds no blanks.
bool parseRepeatCount(std::string_view digits, int32_t& count) {
  if (digits.empty() || digits[0] == '+' || digits[0] == '-') return false;
  int32_t value = 0;
  if (parseIntegerField(digits, value) != FieldStatus::Ok || value <= 0) return false;
  count = value;
  return true;
}

// The words that the output rules write for an infinity and for not-a-number: after an optional
// sign, a first letter I or i, or N or n, signed as written. False for any other text.
bool readNonFiniteWord(std::string_view word, float& item) {
  const bool negative = !word.empty() && word[0] == '-';
  const std::size_t start = !word.empty() && (word[0] == '-' || word[0] == '+') ? 1 : 0;
  if (start >= word.size()) return false;
  const char letter = word[start];
  float magnitude;
  if (letter == 'I' || letter == 'i') {
    magnitude = std::numeric_limits<float>::infinity();
  } else if (letter == 'N' || letter == 'n') {
    magnitude = std::numeric_limits<float>::quiet_NaN();
  } else {
    return false;
  }
  item = std::copysign(magnitude, negative ? -1.0f : 1.0f);
  return true;
}

}  // namespace

ListRead::ListRead(TextInput& input) : input_(input) {}

// The end of the undelimited value that starts at `start`: the first character that does not
// belong to it, or the line's end.
std::size_t ListRead::valueEnd(std::size_t start) const {
  const char* const data = line_.data();
  const std::size_t size = line_.size();
  std::size_t stop = start;
  while (stop < size && kindOf(data[stop]) == ValueCharacter::Part) ++stop;
  return stop;
}

// Finds the next item's value: the steps of the grammar in order, from the repeats still running
// and the slash to the value's characters and its separator. The usual value, undelimited and
// without a repeat count (the rows of a table), leaves as soon as its end is found.
[[gnu::always_inline]] inline ListStatus ListRead::next(bool textItem, Token& token) {
  if (repeatsLeft_ > 0) {
    --repeatsLeft_;
    token = repeated_;
    return ListStatus::Ok;
  }
  token = Token::Null;
  if (state_ == State::Ended) return ListStatus::Ok;

  // Where the value begins: past blanks and lines without a value (the read's first line is
  // always a new one), and past a comma that belongs to the value that ended the line before.
  if (state_ == State::FirstLine) {
    if (!input_.nextLine(line_)) return ListStatus::EndOfInput;
    position_ = 0;
  }
  for (;;) {
    position_ = skipBlanks(line_, position_);
    if (position_ == line_.size()) {
      if (!input_.nextLine(line_)) return ListStatus::EndOfInput;
      position_ = 0;
    } else if (line_[position_] == ',' && state_ == State::SeparatorPending) {
      state_ = State::InLine;
      ++position_;
    } else {
      break;
    }
  }
  state_ = State::InLine;

  // The value runs to the next blank, comma, slash, asterisk or line end; a delimited text may
  // hold any of them.
  const std::size_t start = position_;
  const char first = line_[start];
  const bool delimited = textItem && isDelimiter(first);
  std::size_t stop = valueEnd(start);
  const bool repeated = stop < line_.size() && line_[stop] == '*';
  if (stop > start && !delimited && !repeated) {
    value_ = std::string_view(line_.data() + start, stop - start);  // start < stop <= size
    position_ = stop;
    token = Token::Value;
    endValue();
    return ListStatus::Ok;
  }

  // A slash ends the read; a comma where a value should begin is a null value.
  if (first == '/') {
    state_ = State::Ended;
    return ListStatus::Ok;
  }
  if (first == ',') {
    ++position_;
    return ListStatus::Ok;
  }

  // What precedes the asterisk is a repeat count; r* alone stands for r null values.
  int32_t repeats = 1;
  if (!delimited) {
    if (!parseRepeatCount(line_.substr(start, stop - start), repeats)) {
      return ListStatus::BadRepeatCount;
    }
    position_ = stop + 1;
    if (position_ == line_.size() || endsValue(line_[position_])) {
      repeatsLeft_ = repeats - 1;
      repeated_ = Token::Null;
      endValue();
      return ListStatus::Ok;
    }
    stop = valueEnd(position_);
  }

  // The value itself, delimited only for a text item; a value holds one asterisk at most.
  if (textItem && isDelimiter(line_[position_])) {
    const ListStatus status = collectDelimited();
    if (status != ListStatus::Ok) return status;
    token = Token::Delimited;
  } else {
    if (stop < line_.size() && line_[stop] == '*') return ListStatus::BadRepeatCount;
    value_ = line_.substr(position_, stop - position_);
    position_ = stop;
    token = Token::Value;
  }
  repeatsLeft_ = repeats - 1;
  repeated_ = token;
  endValue();
  return ListStatus::Ok;
}

// A delimited value: everything up to the closing delimiter, over line ends if need be; a
// doubled delimiter stands for one.
ListStatus ListRead::collectDelimited() {
  const char delimiter = line_[position_++];
  delimitedText_.clear();
  for (;;) {
    if (position_ == line_.size()) {
      if (!input_.nextLine(line_)) return ListStatus::EndOfInput;
      position_ = 0;
      continue;
    }
    const std::size_t found = line_.find(delimiter, position_);
    const std::size_t stop = found == std::string_view::npos ? line_.size() : found;
    delimitedText_.append(line_.substr(position_, stop - position_));
    position_ = stop;
    if (found == std::string_view::npos) continue;
    ++position_;
    if (position_ < line_.size() && line_[position_] == delimiter) {
      delimitedText_.push_back(delimiter);
      ++position_;
      continue;
    }
    break;
  }
  value_ = delimitedText_;
  return ListStatus::Ok;
}

// After a value: blanks on its line, then a comma is its separator. A value that ends its
// line leaves the separator to a comma opening the next line.
void ListRead::endValue() {
  position_ = skipBlanks(line_, position_);
  if (position_ == line_.size()) {
    state_ = State::SeparatorPending;
  } else if (line_[position_] == ',') {
    ++position_;
  }
}

ListStatus ListRead::integer(int32_t& item) {
  Token token;
  const ListStatus status = next(false, token);
  if (status != ListStatus::Ok || token == Token::Null) return status;
  int32_t value = 0;
  if (token == Token::Delimited || value_.empty() ||
      parseIntegerField(value_, value) != FieldStatus::Ok) {
    return ListStatus::BadInteger;
  }
  item = value;
  return ListStatus::Ok;
}

ListStatus ListRead::real(float& item) {
  Token token;
  const ListStatus status = next(false, token);
  if (status != ListStatus::Ok || token == Token::Null) return status;
  if (token == Token::Delimited || value_.empty()) return ListStatus::BadReal;
  // A number, or else one of the words, which no number starts as.
  float value = 0.0f;
  if (parseRealField(value_, 0, value) == FieldStatus::Ok) {
    item = value;
    return ListStatus::Ok;
  }
  return readNonFiniteWord(value_, item) ? ListStatus::Ok : ListStatus::BadReal;
}

ListStatus ListRead::logical(bool& item) {
  Token token;
  const ListStatus status = next(false, token);
  if (status != ListStatus::Ok || token == Token::Null) return status;
  const std::size_t start = !value_.empty() && value_[0] == '.' ? 1 : 0;
  item = start < value_.size() && (value_[start] == 't' || value_[start] == 'T');
  return ListStatus::Ok;
}

ListStatus ListRead::text(std::span<char> item) {
  Token token;
  const ListStatus status = next(true, token);
  if (status != ListStatus::Ok || token == Token::Null) return status;
  writeIntoText(item, value_);
  return ListStatus::Ok;
}

void requireItem(ListStatus status, const TextInput& input) {
  switch (status) {
    case ListStatus::Ok:
      return;
    case ListStatus::EndOfInput:
      raiseReport(ReportKind::PastEndOfFile, Operation::Read, input.name());
    case ListStatus::BadInteger:
    case ListStatus::BadReal:
    case ListStatus::BadRepeatCount:
      break;
  }
  raiseReport(input.isConsole() ? ReportKind::UnreadableConsole : ReportKind::UnreadableRecord,
              Operation::Read, input.name());
}

}  // namespace gridharvest
