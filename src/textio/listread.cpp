#include "textio/listread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "textio/fixedread.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// Characters that end an undelimited value; the line end ends it too.
inline bool endsValue(char c) { return c == ' ' || c == ',' || c == '/'; }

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
  for (;;) {
    if (!started_ || position_ == line_.size()) {
      if (!input_.nextLine(line_)) return ListStatus::EndOfInput;
      started_ = true;
      position_ = 0;
    } else if (line_[position_] == ' ') {
      ++position_;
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

  // An asterisk before the value's end makes what precedes it a repeat count.
  std::size_t stop = position_;
  while (stop < line_.size() && !endsValue(line_[stop]) && line_[stop] != '*') ++stop;
  int32_t repeats = 1;
  if (stop < line_.size() && line_[stop] == '*') {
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
  }

  const char opening = line_[position_];
  if (textItem && (opening == '\'' || opening == '"')) {
    const ListStatus status = collectDelimited();
    if (status != ListStatus::Ok) return status;
  } else {
    stop = position_;
    while (stop < line_.size() && !endsValue(line_[stop])) {
      if (line_[stop] == '*') return ListStatus::BadRepeatCount;
      ++stop;
    }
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
  while (position_ < line_.size() && line_[position_] == ' ') ++position_;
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
