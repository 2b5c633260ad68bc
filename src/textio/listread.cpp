#include "textio/listread.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "textio/fixedread.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// Characters that end an undelimited value; the line end ends it too.
inline bool endsValue(char c) { return c == ' ' || c == ',' || c == '/'; }

// The characters at which an undelimited value ends or a repeat count does.
constexpr std::array<bool, 256> VALUE_STOPS = [] {
  std::array<bool, 256> stops{};
  for (const char c : {' ', ',', '/', '*'}) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}();

inline std::size_t skipBlanks(std::string_view line, std::size_t position) {
  while (position < line.size() && line[position] == ' ') ++position;
  return position;
}

inline bool isDelimiter(char c) { return c == '\'' || c == '"'; }

// A repeat count: one or more digits giving a positive 32-bit count.
bool parseRepeatCount(std::string_view digits, int32_t& count) {
  if (digits.empty()) return false;
  int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max()) return false;
  }
  if (value == 0) return false;
  count = static_cast<int32_t>(value);
  return true;
}

}  // namespace

ListRead::ListRead(TextInput& input) : input_(input) {}

// The end of the undelimited value that starts at `start`: the first blank, comma, slash or
// asterisk, or the line's end.
std::size_t ListRead::valueEnd(std::size_t start) const {
  const char* const data = line_.data();
  const std::size_t size = line_.size();
  std::size_t stop = start;
  while (stop < size && !VALUE_STOPS[static_cast<unsigned char>(data[stop])]) ++stop;
  return stop;
}

// Finds the next item's value: the steps of the grammar in order, from the slash and the
// repeats still running to the value's characters and its separator.
ListStatus ListRead::next(bool textItem, Token& token) {
  token = Token::Null;
  if (ended_) return ListStatus::Ok;
  if (repeatsLeft_ > 0) {
    --repeatsLeft_;
    token = repeatNull_ ? Token::Null : Token::Value;
    return ListStatus::Ok;
  }

  // Skip blanks and lines without a value; the read's first line is always a new one.
  if (!started_) {
    if (!input_.nextLine(line_)) return ListStatus::EndOfInput;
    started_ = true;
    position_ = 0;
  }
  for (;;) {
    position_ = skipBlanks(line_, position_);
    if (position_ == line_.size()) {
      if (!input_.nextLine(line_)) return ListStatus::EndOfInput;
      position_ = 0;
    } else if (line_[position_] == ',' && separatorPending_) {
      // The comma belongs to the value that ended the line before.
      separatorPending_ = false;
      ++position_;
    } else {
      break;
    }
  }
  separatorPending_ = false;

  const char first = line_[position_];
  if (first == '/') {
    ended_ = true;
    return ListStatus::Ok;
  }
  if (first == ',') {
    ++position_;
    return ListStatus::Ok;
  }

  // The value runs to the next blank, comma, slash or line end. An asterisk on the way makes
  // what precedes it a repeat count, except inside a delimited text, which may hold anything.
  std::size_t stop = valueEnd(position_);
  int32_t repeats = 1;
  if (!(textItem && isDelimiter(first)) && stop < line_.size() && line_[stop] == '*') {
    if (!parseRepeatCount(line_.substr(position_, stop - position_), repeats)) {
      return ListStatus::BadRepeatCount;
    }
    position_ = stop + 1;
    if (position_ == line_.size() || endsValue(line_[position_])) {
      // r* alone: r null values.
      repeatsLeft_ = repeats - 1;
      repeatNull_ = true;
      endValue();
      return ListStatus::Ok;
    }
    stop = valueEnd(position_);
  }

  if (textItem && isDelimiter(line_[position_])) {
    const ListStatus status = collectDelimited();
    if (status != ListStatus::Ok) return status;
  } else {
    if (stop < line_.size() && line_[stop] == '*') return ListStatus::BadRepeatCount;
    value_ = line_.substr(position_, stop - position_);
    delimited_ = false;
    position_ = stop;
  }
  repeatsLeft_ = repeats - 1;
  repeatNull_ = false;
  endValue();
  token = Token::Value;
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
  delimited_ = true;
  return ListStatus::Ok;
}

// After a value: blanks on its line, then a comma is its separator. A value that ends its
// line leaves the separator to a comma opening the next line.
void ListRead::endValue() {
  position_ = skipBlanks(line_, position_);
  if (position_ == line_.size()) {
    separatorPending_ = true;
  } else if (line_[position_] == ',') {
    ++position_;
  }
}

ListStatus ListRead::integer(int32_t& item) {
  Token token;
  const ListStatus status = next(false, token);
  if (status != ListStatus::Ok || token == Token::Null) return status;
  int32_t value = 0;
  if (delimited_ || value_.empty() || parseIntegerField(value_, value) != FieldStatus::Ok) {
    return ListStatus::BadInteger;
  }
  item = value;
  return ListStatus::Ok;
}

ListStatus ListRead::real(float& item) {
  // A number further along the current line, with no repeat, slash or null value about it (the
  // rows of a table): found and converted without the general walk.
  if (started_ && !ended_ && repeatsLeft_ == 0) {
    const std::size_t start = skipBlanks(line_, position_);
    if (start < line_.size() && !VALUE_STOPS[static_cast<unsigned char>(line_[start])]) {
      const std::size_t stop = valueEnd(start);
      float value = 0.0f;
      if ((stop == line_.size() || line_[stop] != '*') &&
          parseRealField(line_.substr(start, stop - start), 0, value) == FieldStatus::Ok) {
        item = value;
        position_ = stop;
        separatorPending_ = false;
        endValue();
        return ListStatus::Ok;
      }
    }
  }
  Token token;
  const ListStatus status = next(false, token);
  if (status != ListStatus::Ok || token == Token::Null) return status;
  if (delimited_ || value_.empty()) return ListStatus::BadReal;
  // The words that the output rules write for an infinity and for not-a-number.
  const bool negative = value_[0] == '-';
  const std::size_t start = value_[0] == '-' || value_[0] == '+' ? 1 : 0;
  if (start < value_.size()) {
    const char letter = value_[start];
    if (letter == 'I' || letter == 'i' || letter == 'N' || letter == 'n') {
      const float magnitude = letter == 'I' || letter == 'i'
                                  ? std::numeric_limits<float>::infinity()
                                  : std::numeric_limits<float>::quiet_NaN();
      item = std::copysign(magnitude, negative ? -1.0f : 1.0f);
      return ListStatus::Ok;
    }
  }
  float value = 0.0f;
  if (parseRealField(value_, 0, value) != FieldStatus::Ok) return ListStatus::BadReal;
  item = value;
  return ListStatus::Ok;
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
  const std::size_t count = std::min(item.size(), value_.size());
  if (count > 0) std::memcpy(item.data(), value_.data(), count);
  std::fill(item.begin() + static_cast<std::ptrdiff_t>(count), item.end(), ' ');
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
