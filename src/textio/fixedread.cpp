#include "textio/fixedread.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace gridharvest {

namespace {

// The value of a decimal digit, or 10 or more for any other character.
inline unsigned digitValue(char c) { return static_cast<unsigned>(c) - unsigned{'0'}; }

inline bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// A number's text taken apart: its value is the integer of all mantissa digits times ten to
// `exponent`. The first 19 significant digits are held in `leading`, the rest only counted.
struct DecimalNumber {
  uint64_t leading = 0;
  int64_t significant = 0;  // significant digits in all (leading zeros excluded)
  int64_t dropped = 0;      // significant digits beyond the 19 in `leading`
  int64_t exponent = 0;
  bool negative = false;
  bool inexact = false;  // a nonzero digit beyond the 19th was not taken into `leading`
  const char* mantissaBegin = nullptr;
  const char* mantissaEnd = nullptr;
};

enum class Scan { Number, Empty, Bad };

constexpr int64_t LEADING_DIGITS = 19;             // any 19 digits fit in 64 bits
constexpr int64_t EXPONENT_LIMIT = 1'000'000'000;  // far beyond any float, still no overflow

// Takes a number's text apart, ignoring every blank: leading blanks, then an optional sign,
// the mantissa (digits and at most one point), and an optional exponent. Without a point the
// last `impliedDecimals` digits of the mantissa are decimals.
Scan scanNumber(const char* p, const char* end, int impliedDecimals, DecimalNumber& number) {
  while (p != end && *p == ' ') ++p;
  if (p == end) return Scan::Empty;
  if (*p == '+' || *p == '-') {
    number.negative = *p == '-';
    ++p;
  }

  // Mantissa.
  number.mantissaBegin = p;
  uint64_t leading = 0;
  int64_t taken = 0;
  int64_t dropped = 0;
  int64_t fraction = 0;
  bool point = false;
  bool anyDigit = false;
  for (; p != end; ++p) {
    const unsigned digit = digitValue(*p);
    if (digit < 10) {
      anyDigit = true;
      if (point) ++fraction;
      if (taken < LEADING_DIGITS) {
        if (leading != 0 || digit != 0) {
          leading = leading * 10 + digit;
          ++taken;
        }
      } else {
        ++dropped;
        if (digit != 0) number.inexact = true;
      }
    } else if (*p == '.') {
      if (point) return Scan::Bad;
      point = true;
    } else if (*p != ' ') {
      break;
    }
  }
  number.mantissaEnd = p;
  if (!anyDigit) return Scan::Bad;

  // Exponent: a letter with an optionally signed integer, or a sign with an integer.
  int64_t exponent = 0;
  if (p != end) {
    bool hasSign = false;
    if (isExponentLetter(*p)) {
      ++p;
      while (p != end && *p == ' ') ++p;
      hasSign = p != end && (*p == '+' || *p == '-');
    } else if (*p == '+' || *p == '-') {
      hasSign = true;
    } else {
      return Scan::Bad;
    }
    const bool negativeExponent = hasSign && *p == '-';
    if (hasSign) ++p;
    bool anyExponentDigit = false;
    for (; p != end; ++p) {
      const unsigned digit = digitValue(*p);
      if (digit < 10) {
        anyExponentDigit = true;
        if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + digit;
      } else if (*p != ' ') {
        return Scan::Bad;
      }
    }
    if (!anyExponentDigit) return Scan::Bad;
    if (negativeExponent) exponent = -exponent;
  }

  number.leading = leading;
  number.significant = taken + dropped;
  number.dropped = dropped;
  number.exponent = exponent - (point ? fraction : impliedDecimals);
  return Scan::Number;
}

// Powers of ten that are exact floats: 10^k = 2^k * 5^k, and 5^10 < 2^24 < 5^11.
constexpr float EXACT_POWERS[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr uint64_t EXACT_MANTISSA_LIMIT = uint64_t{1} << 24;

// The general conversion: every significant digit and the exponent, written out for
// std::from_chars, which rounds correctly.
float convertExactly(const DecimalNumber& number) {
  char local[128];
  std::string heap;
  const auto needed = static_cast<std::size_t>(number.significant) + 24;
  char* text = local;
  if (needed > sizeof local) {
    heap.resize(needed);
    text = heap.data();
  }
  char* out = text;
  bool started = false;
  for (const char* p = number.mantissaBegin; p != number.mantissaEnd; ++p) {
    if (digitValue(*p) >= 10 || (!started && *p == '0')) continue;
    started = true;
    *out++ = *p;
  }
  *out++ = 'e';
  out = std::to_chars(out, text + needed, number.exponent).ptr;

  float magnitude = 0.0f;
  const auto [stop, error] = std::from_chars(text, out, magnitude);
  if (error == std::errc::result_out_of_range) {
    // The first digit stands for 10^(significant + exponent - 1): far above or far below.
    magnitude =
        number.significant + number.exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  }
  return magnitude;
}

float toFloat(const DecimalNumber& number) {
  float magnitude;
  if (number.leading == 0) {
    magnitude = 0.0f;
  } else {
    // Most values have few digits and a small scale: one correctly rounded operation on two
    // exact floats.
    const int64_t scale = number.exponent + number.dropped;
    if (!number.inexact && number.leading <= EXACT_MANTISSA_LIMIT && scale >= -10 && scale <= 10) {
      const auto digits = static_cast<float>(number.leading);
      magnitude = scale < 0 ? digits / EXACT_POWERS[-scale] : digits * EXACT_POWERS[scale];
    } else {
      magnitude = convertExactly(number);
    }
  }
  return number.negative ? -magnitude : magnitude;
}

}  // namespace

std::string_view FieldCursor::take(int width) {
  const char* start = line_.data() + position_;
  const std::size_t available = line_.size() - position_;
  const std::size_t count =
      width > 0 ? std::min(static_cast<std::size_t>(width), available) : std::size_t{0};
  for (std::size_t i = 0; i < count; ++i) {
    if (start[i] == ',') {
      position_ += i + 1;
      return {start, i};
    }
  }
  position_ += count;
  return {start, count};
}

void FieldCursor::skipToColumn(int column) {
  const std::size_t wanted = column > 1 ? static_cast<std::size_t>(column - 1) : 0;
  position_ = std::min(wanted, line_.size());
}

FieldStatus parseIntegerField(std::string_view field, int32_t& value) {
  const char* p = field.data();
  const char* end = p + field.size();
  while (p != end && *p == ' ') ++p;
  if (p == end) {
    value = 0;
    return FieldStatus::Ok;
  }
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  // The magnitude may reach 2^31 for the most negative value.
  constexpr int64_t LIMIT = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  bool anyDigit = false;
  for (; p != end; ++p) {
    const unsigned digit = digitValue(*p);
    if (digit < 10) {
      anyDigit = true;
      magnitude = magnitude * 10 + digit;
      if (magnitude > LIMIT) return FieldStatus::BadInteger;
    } else if (*p != ' ') {
      return FieldStatus::BadInteger;
    }
  }
  if (!anyDigit || (!negative && magnitude == LIMIT)) return FieldStatus::BadInteger;
  value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  return FieldStatus::Ok;
}

FieldStatus parseRealField(std::string_view field, int decimals, float& value) {
  DecimalNumber number;
  switch (scanNumber(field.data(), field.data() + field.size(), decimals, number)) {
    case Scan::Empty:
      value = 0.0f;
      return FieldStatus::Ok;
    case Scan::Bad:
      return FieldStatus::BadReal;
    case Scan::Number:
      break;
  }
  value = toFloat(number);
  return FieldStatus::Ok;
}

bool readTextLine(TextInput& input, std::span<char> item) {
  std::string_view line;
  if (!input.nextLine(line)) return false;
  const std::size_t count = std::min(item.size(), line.size());
  if (count > 0) std::memcpy(item.data(), line.data(), count);
  std::fill(item.begin() + static_cast<std::ptrdiff_t>(count), item.end(), ' ');
  return true;
}

}  // namespace gridharvest
