#include "textio/fixedread.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <iterator>
#include <limits>
#include <string>
#include <system_error>

#include "textio/bitparallel.h"
#include "textio/textfield.h"

namespace gridharvest {

namespace {

// The value of a decimal digit, or 10 or more for any other character.
inline unsigned digitValue(char c) { return static_cast<unsigned>(c) - unsigned{'0'}; }

inline bool isExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// A number's text taken apart: its value is `leading` times ten to `exponent`, exactly so
// unless `inexact`, when digits beyond the 19 that `leading` holds are nonzero.
struct DecimalNumber {
  uint64_t leading = 0;  // the first 19 significant digits as one integer
  int64_t dropped = 0;   // significant digits beyond those, already counted in `exponent`
  int64_t exponent = 0;
  bool negative = false;
  bool inexact = false;
  const char* mantissaBegin = nullptr;
  const char* mantissaEnd = nullptr;
};

// While `leading` stays below this, one more digit still fits: any 19 digits fit in 64 bits.
constexpr uint64_t LEADING_ROOM = 1'000'000'000'000'000'000;
constexpr int64_t EXPONENT_LIMIT = 1'000'000'000;  // far beyond any float, still no overflow

// The powers of ten that are exact floats, 10^0 to 10^EXACT_SCALE.
constexpr float EXACT_POWERS[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                  1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
static_assert(std::size(EXACT_POWERS) == EXACT_SCALE + 1);

// `magnitude` with its sign bit set when `negative`; without a branch, since the signs of
// neighbouring values follow no pattern.
inline float withSign(float magnitude, bool negative) {
  return std::bit_cast<float>(std::bit_cast<uint32_t>(magnitude) |
                              (static_cast<uint32_t>(negative) << 31));
}

// The conversion of most values, which have few digits and a small scale: `digits` times ten
// to `scale` as one correctly rounded operation on two exact floats. False when the digits or
// the scale are too large for that.
inline bool convertShort(uint64_t digits, int64_t scale, bool negative, float& value) {
  // One comparison for -EXACT_SCALE <= scale <= EXACT_SCALE.
  if (digits > EXACT_DIGITS_LIMIT ||
      static_cast<uint64_t>(scale + EXACT_SCALE) > uint64_t{2 * EXACT_SCALE}) {
    return false;
  }
  const auto exact = static_cast<float>(digits);
  float magnitude;
  if (scale <= 0) [[likely]] {  // decimals: every value of a table, most typed ones
    magnitude = exact / EXACT_POWERS[-scale];
  } else {
    magnitude = exact * EXACT_POWERS[scale];
  }
  value = withSign(magnitude, negative);
  return true;
}

// The decimal length of `digits`, 0 for zero.
int64_t decimalLength(uint64_t digits) {
  int64_t length = 0;
  for (; digits != 0; digits /= 10) ++length;
  return length;
}

// The general conversion: every significant digit and the exponent, written out for
// std::from_chars, which rounds correctly.
[[gnu::noinline]] float convertExactly(const DecimalNumber& number) {
  const int64_t significant = decimalLength(number.leading) + number.dropped;
  char local[128];
  std::string heap;
  const auto needed = static_cast<std::size_t>(significant) + 24;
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
  out = std::to_chars(out, text + needed, number.exponent - number.dropped).ptr;

  float magnitude = 0.0f;
  const auto [stop, error] = std::from_chars(text, out, magnitude);
  if (error == std::errc::result_out_of_range) {
    // The first digit stands for 10^(significant + exponent - 1): far above or far below.
    magnitude = significant + number.exponent - number.dropped > 0
                    ? std::numeric_limits<float>::infinity()
                    : 0.0f;
  }
  return magnitude;
}

// The real-field scanner: the grammar of a number top to bottom, ignoring every blank after
// the first character. Its early exits are the same grammar's shorter ways: the plain form
// (blanks, sign, digits with at most one point) ends at the mantissa, and a short mantissa
// converts in one operation. Kept out of line so that the eight-column way stays small.
[[gnu::noinline]] FieldStatus scanRealField(const char* p, const char* end, int impliedDecimals,
                                            float& value) {
  // Leading blanks; nothing else is an empty field, read as zero.
  while (p != end && *p == ' ') ++p;
  if (p == end) {
    value = 0.0f;
    return FieldStatus::Ok;
  }

  // The sign.
  DecimalNumber number;
  number.negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;

  // The mantissa: digits and at most one point, at least one digit. Without a point the last
  // `impliedDecimals` digits are decimals.
  number.mantissaBegin = p;
  uint64_t leading = 0;
  int64_t digits = 0;
  int64_t digitsBeforePoint = -1;  // -1 while there is no point
  for (; p != end; ++p) {
    const unsigned digit = digitValue(*p);
    if (digit < 10) {
      ++digits;
      if (leading < LEADING_ROOM) {
        leading = leading * 10 + digit;
      } else {
        ++number.dropped;
        number.inexact |= digit != 0;
      }
    } else if (*p == '.') {
      if (digitsBeforePoint >= 0) return FieldStatus::BadReal;
      digitsBeforePoint = digits;
    } else if (*p != ' ') {
      break;
    }
  }
  number.mantissaEnd = p;
  if (digits == 0) return FieldStatus::BadReal;
  number.leading = leading;
  const int64_t decimals = digitsBeforePoint >= 0 ? digits - digitsBeforePoint : impliedDecimals;

  // Exponent: a letter with an optionally signed integer, or a sign with an integer. The plain
  // form has none and leaves here.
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
      return FieldStatus::BadReal;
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
        return FieldStatus::BadReal;
      }
    }
    if (!anyExponentDigit) return FieldStatus::BadReal;
    if (negativeExponent) exponent = -exponent;
  }

  // Conversion: zero, a short number in one operation, or every digit through the library.
  number.exponent = exponent - decimals + number.dropped;
  if (leading == 0) {
    value = withSign(0.0f, number.negative);
  } else if (number.inexact || !convertShort(leading, number.exponent, number.negative, value)) {
    value = withSign(convertExactly(number), number.negative);
  }
  return FieldStatus::Ok;
}

// The first stage of the real-field scanner where the bit-parallel helpers exist: an
// eight-column field in the plain form, read in one piece and converted as the scanner's short
// way does, which the scan's bounds leave no need to check again. False leaves the field to the
// scanner, which finds the same value or the fault (a comma, a plus sign, an exponent, a blank
// between digits, too many digits).
inline bool readPlainEightColumns([[maybe_unused]] const char* field, [[maybe_unused]] int decimals,
                                  [[maybe_unused]] float& value) {
#ifdef GRIDHARVEST_BIT_PARALLEL
  bitparallel::PlainEight number;
  if (!bitparallel::scanPlainEightColumns(field, decimals, number)) return false;
  value =
      withSign(static_cast<float>(number.digits) / EXACT_POWERS[number.decimals], number.negative);
  return true;
#else
  return false;
#endif
}

#ifdef GRIDHARVEST_AVX2
// The four-field way of readPlainEightColumns: four eight-column fields in the plain form read
// at once and converted as convertShort converts each, the digits (an exact float) divided by
// the exact power of ten of their decimals, one correctly rounded division per field, with the
// sign. False leaves the fields, `values` untouched, to be read one by one.
// bench/ab_bench.sh run, quiet machine: the run 1.11x sooner on 2 cores, 1.09x on 15 (2027-01)
inline bool readPlainFourFields(const char* fields, int decimals, float* values) {
  bitparallel::PlainFour numbers;
  if (!bitparallel::scanPlainFourFields(fields, decimals, numbers)) return false;
  const __m128 divisors =
      _mm_setr_ps(EXACT_POWERS[numbers.decimals[0]], EXACT_POWERS[numbers.decimals[1]],
                  EXACT_POWERS[numbers.decimals[2]], EXACT_POWERS[numbers.decimals[3]]);
  const __m128 magnitudes = _mm_div_ps(_mm_cvtepi32_ps(numbers.digits), divisors);
  const __m128i fieldBits = _mm_setr_epi32(1, 2, 4, 8);
  const __m128i signs = _mm_and_si128(
      _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(numbers.negative), fieldBits), fieldBits),
      _mm_set1_epi32(std::numeric_limits<int32_t>::min()));
  _mm_storeu_ps(values, _mm_or_ps(magnitudes, _mm_castsi128_ps(signs)));
  return true;
}
#endif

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

FieldStatus parseRealField(std::string_view field, int decimals, float& value) {
  if (field.size() == 8 && readPlainEightColumns(field.data(), decimals, value)) {
    return FieldStatus::Ok;
  }
  return scanRealField(field.data(), field.data() + field.size(), decimals, value);
}

namespace {

// The characters of a number's word: digits, signs, a point, exponent letters.
constexpr auto NUMBER_CHARACTERS = [] {
  std::array<bool, 256> table{};
  for (char c = '0'; c <= '9'; ++c) table[static_cast<unsigned char>(c)] = true;
  for (char c : {'+', '-', '.', 'E', 'e', 'D', 'd'}) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

inline bool isNumberCharacter(char c) { return NUMBER_CHARACTERS[static_cast<unsigned char>(c)]; }

// The longest mantissa and exponent that the word's short way reads; anything longer goes to
// the scanner.
constexpr int WORD_MANTISSA_DIGITS = 18;
constexpr int WORD_EXPONENT_DIGITS = 3;

}  // namespace

namespace {

// One word of parseNumberWords from `p` on, blanks before it skipped; `p` just past it when
// read. Inlined into the loop of words, so that their positions stay in registers.
[[gnu::always_inline]] inline bool readNumberWord(const char*& p, const char* end, float& value) {
  while (p != end && *p == ' ') ++p;
  if (p == end) return false;
  const char* const start = p;

  // The usual word on the way: a sign, digits with at most one point, an exponent letter with
  // a signed short integer, ended by a blank or the line's end.
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  uint64_t digits = 0;
  int digitCount = 0;
  int decimals = 0;
  bool point = false;
  for (; p != end; ++p) {
    const unsigned digit = digitValue(*p);
    if (digit < 10) {
      digits = digits * 10 + digit;
      ++digitCount;
      decimals += point;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  int exponent = 0;
  bool usual = digitCount > 0 && digitCount <= WORD_MANTISSA_DIGITS;
  if (usual && p != end && isExponentLetter(*p)) {
    ++p;
    const bool negativeExponent = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    int exponentDigits = 0;
    // Digits past the short way's few are counted, not taken: the scanner reads that word.
    for (; p != end && digitValue(*p) < 10; ++p, ++exponentDigits) {
      if (exponentDigits < WORD_EXPONENT_DIGITS) {
        exponent = exponent * 10 + static_cast<int>(digitValue(*p));
      }
    }
    usual = exponentDigits > 0 && exponentDigits <= WORD_EXPONENT_DIGITS;
    if (negativeExponent) exponent = -exponent;
  }
  if (usual && (p == end || *p == ' ') &&
      convertShort(digits, int64_t{exponent} - decimals, negative, value)) [[likely]] {
    return true;
  }

  // Any other word of number characters is the scanner's, which reads it or finds the fault.
  for (; p != end && *p != ' '; ++p) {
    if (!isNumberCharacter(*p)) return false;
  }
  return scanRealField(start, p, 0, value) == FieldStatus::Ok;
}

}  // namespace

std::size_t parseNumberWords(std::string_view line, std::size_t& at, float* values,
                             std::size_t stride, std::size_t count) {
  const char* p = line.data() + std::min(at, line.size());
  const char* const end = line.data() + line.size();
  std::size_t read = 0;
  for (; read < count; ++read, values += stride) {
    if (!readNumberWord(p, end, *values)) break;
    at = static_cast<std::size_t>(p - line.data());
  }
  return read;
}

bool parseNumberWord(std::string_view line, std::size_t& at, float& value) {
  return parseNumberWords(line, at, &value, 1, 1) == 1;
}

FieldStatus FieldCursor::takeReals(int width, int decimals, std::span<float> values) {
  // The cursor's state in locals, so that the loop keeps it in registers.
  const char* const data = line_.data();
  const std::size_t size = line_.size();
  std::size_t position = position_;
#ifdef GRIDHARVEST_AVX2
  // The implied decimals are the scan's to check, but a record whose decimals it declines
  // would try every group in vain.
  const bool fourAtOnce =
      width == 8 && decimals >= 0 && decimals <= EXACT_SCALE && bitparallel::hasAvx2();
  int oneByOne = 0;  // fields to take one by one before four at once are tried again
#endif
  for (auto next = values.begin(); next != values.end(); ++next) {
#ifdef GRIDHARVEST_AVX2
    // Four whole fields of the usual form at once; a group with any other field is taken field
    // by field.
    if (fourAtOnce && oneByOne == 0 && values.end() - next >= 4 && size - position >= 32) {
      if (readPlainFourFields(data + position, decimals, &*next)) {
        position += 32;
        next += 3;
        continue;
      }
      oneByOne = 4;
    }
    oneByOne -= oneByOne > 0;
#endif
    float& value = *next;
    // Fields beyond the end of the line are empty, read as zero: a short record's remaining
    // fields are all zero at once.
    if (position == size) {
      std::fill(next, values.end(), 0.0f);
      break;
    }
    // A whole eight-column field of the usual form holds no comma: it needs no general reading.
    if (width == 8 && size - position >= 8 &&
        readPlainEightColumns(data + position, decimals, value)) {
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
  writeIntoText(item, line);
  return true;
}

}  // namespace gridharvest
