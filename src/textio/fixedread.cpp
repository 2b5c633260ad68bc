#include "textio/fixedread.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

enum class Scan {
  Number,  // a number, taken apart
  Empty,   // nothing but blanks
  Bad,     // no digit in the mantissa, a second point, an exponent without digits, or a
           // character that belongs to no part of a number
};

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

// `magnitude` with its sign bit set when `negative`; without a branch, since the signs of
// neighbouring values follow no pattern.
inline float withSign(float magnitude, bool negative) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) |
                              (static_cast<uint32_t>(negative) << 31));
}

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
  return withSign(magnitude, number.negative);
}

// The plain form of a number, as list-style records hold it: leading blanks, an optional
// sign, and at most nine digits with at most one point, up to the end of the text. One exact
// division when the digits stay within 2^24, as in toFloat; false leaves any other text to
// scanNumber.
inline bool readPlain(std::string_view text, int decimals, float& value) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end && *p == ' ') ++p;
  if (p == end) return false;
  const bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  uint32_t digits = 0;
  int count = 0;
  int fraction = -1;  // digits after the point; -1 while there is no point
  for (; p != end; ++p) {
    const unsigned digit = digitValue(*p);
    if (digit < 10) {
      if (++count > 9) return false;
      digits = digits * 10 + digit;
      if (fraction >= 0) ++fraction;
    } else if (*p == '.' && fraction < 0) {
      fraction = 0;
    } else {
      return false;
    }
  }
  if (fraction < 0) fraction = decimals;
  if (count == 0 || digits > EXACT_MANTISSA_LIMIT || static_cast<unsigned>(fraction) > 10) {
    return false;
  }
  value = withSign(static_cast<float>(digits) / EXACT_POWERS[fraction], negative);
  return true;
}

// Eight-column fields, the width of every value of a reconstruction record, are read in one
// piece when they hold leading blanks, an optional minus sign and digits with at most one
// point, the form in which atlases are written. Any other field and any other width go
// through scanNumber, which finds the same value or the fault (a comma, a plus sign, an
// exponent, a blank between digits). The one-piece reading needs the SSE2 byte comparisons,
// which every x86-64 processor has; elsewhere every field takes the general way.
namespace eight {

#if defined(__SSE2__)

constexpr uint64_t ZEROS = 0x3030303030303030;  // eight '0' characters, one per byte

// The lowest `count` bytes of `word`, 0 <= count < 8.
inline uint64_t lowBytes(uint64_t word, int count) {
  return word & ((uint64_t{1} << (8 * count)) - 1);
}

// Whether every byte of `word` is a decimal digit.
inline bool allDigits(uint64_t word) {
  return ((word & 0xF0F0F0F0F0F0F0F0) |
          (((word + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) == 0x3333333333333333;
}

// Eight digit characters, the most significant in the lowest byte, as their number: pairs,
// then quadruples, then the whole, each step one multiplication.
inline uint32_t digitsValue(uint64_t word) {
  word -= ZEROS;
  word = (word * 10) + (word >> 8);
  word = (((word & 0x000000FF000000FF) * 0x000F424000000064) +
          (((word >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >>
         32;
  return static_cast<uint32_t>(word);
}

// One bit per character of the field, bit i for character i, set where `mask` is.
inline unsigned characterBits(__m128i mask) {
  return static_cast<unsigned>(_mm_movemask_epi8(mask)) & 0xFF;
}

// Reads the eight characters at `field` into `value` when they have the usual form; false
// leaves the field to the general reading. The blanks and the sign become zeros and the point
// is taken out, which leaves eight digits with the decimals at their end.
inline bool read(const char* field, int decimals, float& value) {
  const __m128i characters = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field));
  const __m128i blankMask = _mm_cmpeq_epi8(characters, _mm_set1_epi8(' '));
  const __m128i minusMask = _mm_cmpeq_epi8(characters, _mm_set1_epi8('-'));
  const unsigned blanks = characterBits(blankMask);
  const unsigned minus = characterBits(minusMask);
  const unsigned points = characterBits(_mm_cmpeq_epi8(characters, _mm_set1_epi8('.')));
  const unsigned first = ~blanks & (blanks + 1);  // the first character that is no blank
  // Blanks only before the first character, the sign only as that character, one point at
  // most, and at least one character that is none of these.
  if (blanks != first - 1 || (minus & ~first) != 0 || (points & (points - 1)) != 0 ||
      (blanks | minus | points) == 0xFF) {
    return false;
  }
  const __m128i fill = _mm_or_si128(blankMask, minusMask);
  uint64_t digits;
  _mm_storel_epi64(
      reinterpret_cast<__m128i*>(&digits),
      _mm_or_si128(_mm_andnot_si128(fill, characters), _mm_and_si128(fill, _mm_set1_epi8('0'))));
  int fraction = decimals;
  if (points != 0) {
    // The characters before the point move up by one, and a zero comes first.
    const int at = std::countr_zero(points);
    const uint64_t after = digits & (~uint64_t{0} << (8 * at) << 8);
    digits = (lowBytes(digits, at) << 8) | after | '0';
    fraction = 7 - at;
  } else if (static_cast<unsigned>(decimals) > 10) {
    return false;
  }
  if (!allDigits(digits)) return false;
  const uint32_t mantissa = digitsValue(digits);
  if (mantissa > EXACT_MANTISSA_LIMIT) return false;
  value = withSign(static_cast<float>(mantissa) / EXACT_POWERS[fraction], minus != 0);
  return true;
}

#else

inline bool read(const char*, int, float&) { return false; }

#endif

}  // namespace eight

}  // namespace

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

namespace {

// Every form of real field; kept out of line so that the eight-column path stays small.
[[gnu::noinline]] FieldStatus parseRealText(std::string_view field, int decimals, float& value) {
  if (readPlain(field, decimals, value)) return FieldStatus::Ok;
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

}  // namespace

FieldStatus parseRealField(std::string_view field, int decimals, float& value) {
  if (field.size() == 8 && eight::read(field.data(), decimals, value)) return FieldStatus::Ok;
  return parseRealText(field, decimals, value);
}

FieldStatus FieldCursor::takeReals(int width, int decimals, std::span<float> values) {
  // The cursor's state in locals, so that the loop keeps it in registers.
  const char* const data = line_.data();
  const std::size_t size = line_.size();
  std::size_t position = position_;
  for (float& value : values) {
    // A whole eight-column field of the usual form holds no comma: it needs no general reading.
    if (width == 8 && size - position >= 8 && eight::read(data + position, decimals, value)) {
      position += 8;
      continue;
    }
    position_ = position;
    const FieldStatus status = parseRealField(take(width), decimals, value);
    if (status != FieldStatus::Ok) return status;
    position = position_;
  }
  position_ = position;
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
