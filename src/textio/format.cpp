#include "textio/format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "textio/bitparallel.h"

namespace gridharvest {
namespace {

using uint128 = unsigned __int128;

// A positive finite float is mantissa * 2^exponent exactly, with mantissa below 2^24. Normal
// numbers carry the implicit leading bit; subnormals share the exponent of the smallest binade.
struct Binary {
  uint32_t mantissa;
  int exponent;
};

Binary decompose(float magnitude) {
  auto bits = std::bit_cast<uint32_t>(magnitude);
  uint32_t fraction = bits & 0x7fffffu;
  auto biased = static_cast<int>(bits >> 23);
  if (biased == 0) return {fraction, -149};
  return {fraction | 0x800000u, biased - 150};
}

// The powers base^0 .. base^(COUNT - 1).
template <typename Unsigned, std::size_t COUNT>
constexpr std::array<Unsigned, COUNT> powersOf(Unsigned base) {
  std::array<Unsigned, COUNT> table{};
  Unsigned power = 1;
  for (auto& entry : table) {
    entry = power;
    power *= base;
  }
  return table;
}

constexpr auto POW10 = powersOf<uint64_t, 20>(10);
constexpr auto POW5 = powersOf<uint64_t, 28>(5);
// Powers of ten up to 10^38, the largest below 2^128.
constexpr auto POW10_WIDE = powersOf<uint128, 39>(10);
// Powers of five up to 5^44: times a mantissa below 2^24 they stay below 2^127.
constexpr int POW5_WIDE_LAST = 44;
constexpr auto POW5_WIDE = powersOf<uint128, POW5_WIDE_LAST + 1>(5);

// floor((product + 2^(shift-1)) / 2^shift): the quotient rounded half up, which is half away
// from zero because every quantity here is a magnitude.
uint128 shiftRounded(uint128 product, int shift) {
  if (shift >= 128) return 0;  // product < 2^127 <= half the divisor
  return (product + (uint128{1} << (shift - 1))) >> shift;
}

// mantissa * 5^power * 2^-shift rounded half up, for the subnormal range, where the power of
// five outgrows 128 bits: a six-limb (base 2^32) number holds mantissa * 5^power for every
// power up to 72, and shift stays below 192 because the value is tiny.
uint64_t shiftRoundedBig(uint32_t mantissa, int power, int shift) {
  constexpr int LIMBS = 6;
  uint32_t limb[LIMBS] = {mantissa};
  for (int step = 0; step < power; ++step) {
    uint64_t carry = 0;
    for (auto& digit : limb) {
      uint64_t product = uint64_t{digit} * 5 + carry;
      digit = static_cast<uint32_t>(product);
      carry = product >> 32;
    }
  }
  // Add half the divisor, 2^(shift-1).
  uint64_t carry = uint64_t{1} << ((shift - 1) % 32);
  for (int index = (shift - 1) / 32; index < LIMBS && carry != 0; ++index) {
    uint64_t sum = uint64_t{limb[index]} + carry;
    limb[index] = static_cast<uint32_t>(sum);
    carry = sum >> 32;
  }
  // Shift right and keep the low 64 bits, which hold the whole result.
  auto limbAt = [&limb](int index) -> uint64_t { return index < LIMBS ? limb[index] : 0; };
  int first = shift / 32;
  int bits = shift % 32;
  uint64_t result = 0;
  for (int word = 0; word < 2; ++word) {
    uint64_t pair = limbAt(first + word) | limbAt(first + word + 1) << 32;
    result |= (pair >> bits & 0xffffffffu) << (32 * word);
  }
  return result;
}

// The exact value mantissa * 2^exponent * 10^scale rounded half away from zero to an integer;
// the caller makes sure the result is below 2^64. 64-bit products serve the usual magnitudes and
// 128-bit ones the rest, except scales above 44 (values below about 1e-38), which need more.
uint64_t scaleRounded(Binary value, int scale) {
  if (scale >= 0) {
    // value * 10^scale = mantissa * 5^scale * 2^(exponent + scale)
    int twos = value.exponent + scale;
    if (scale <= 17 && twos < 0 && twos > -64) {
      // mantissa * 5^17 < 2^64: the common case stays in one register.
      uint64_t product = uint64_t{value.mantissa} * POW5[static_cast<std::size_t>(scale)];
      int shift = -twos;
      return (product + (uint64_t{1} << (shift - 1))) >> shift;
    }
    if (scale > POW5_WIDE_LAST) return shiftRoundedBig(value.mantissa, scale, -twos);
    uint128 product = uint128{value.mantissa} * POW5_WIDE[static_cast<std::size_t>(scale)];
    if (twos >= 0) return static_cast<uint64_t>(product << twos);
    return static_cast<uint64_t>(shiftRounded(product, -twos));
  }
  // value / 10^places: one division with the remainder deciding the rounding.
  int places = -scale;
  if (value.exponent < 0 && (places > 19 || value.exponent < -64)) {
    return 0;  // below 2^24 divided by more than 10^19, or below 2^-40: under one half
  }
  uint128 dividend = value.mantissa;
  uint128 divisor = POW10_WIDE[static_cast<std::size_t>(places)];
  if (value.exponent >= 0) {
    dividend <<= value.exponent;
  } else {
    divisor <<= -value.exponent;
  }
  uint128 quotient = dividend / divisor;
  uint128 remainder = dividend % divisor;
  if (remainder >= divisor - remainder) ++quotient;
  return static_cast<uint64_t>(quotient);
}

constexpr char DIGIT_PAIRS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the last `count` decimal digits of `value` ending just before `end`, zero-padded, and
// returns the digits left over (value / 10^count) so that callers need no division of their own.
template <typename Unsigned>
Unsigned writeDigitPairsBackward(char* end, Unsigned value, int count) {
  while (count >= 2) {
    std::memcpy(end - 2, DIGIT_PAIRS + 2 * (value % 100), 2);
    value /= 100;
    end -= 2;
    count -= 2;
  }
  if (count == 1) {
    end[-1] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return value;
}

// Most numbers written fit 32 bits, whose divisions by 100 are the cheaper ones.
uint64_t writeDigitsBackward(char* end, uint64_t value, int count) {
  if (value <= UINT32_MAX) return writeDigitPairsBackward(end, static_cast<uint32_t>(value), count);
  return writeDigitPairsBackward(end, value, count);
}

int digitCount(uint64_t value) {
  int count = 1;
  while (count < 20 && value >= POW10[static_cast<std::size_t>(count)]) ++count;
  return count;
}

int digitCount(uint128 value) {
  int count = 0;
  while (value > UINT64_MAX) {
    value /= POW10[19];
    count += 19;
  }
  return count + digitCount(static_cast<uint64_t>(value));
}

// Writes all `count` digits of `value` (digitCount(value) == count) ending before `end`.
void writeDigitsBackward(char* end, uint128 value, int count) {
  while (value > UINT64_MAX) {
    writeDigitsBackward(end, static_cast<uint64_t>(value % POW10[19]), 19);
    value /= POW10[19];
    end -= 19;
    count -= 19;
  }
  writeDigitsBackward(end, static_cast<uint64_t>(value), count);
}

int fillOverflow(char* out, int width) {
  std::memset(out, '*', static_cast<std::size_t>(width));
  return width;
}

// Right-aligns a short word ("NaN", "-INF") in the field.
int writeWordField(char* out, int width, bool negative, const char* word) {
  int needed = 3 + (negative ? 1 : 0);
  if (needed > width) return fillOverflow(out, width);
  char* cursor = out + (width - needed);
  std::memset(out, ' ', static_cast<std::size_t>(width - needed));
  if (negative) *cursor++ = '-';
  std::memcpy(cursor, word, 3);
  return width;
}

char* writeWord(char* cursor, const char* word, int length) {
  std::memcpy(cursor, word, static_cast<std::size_t>(length));
  return cursor + length;
}

// Integer digits of a magnitude below 1000000 (0 below 1); the powers of ten compare exactly.
// Counted without branches: the values of an atlas swing across 1 at random.
int integerDigits(float magnitude) {
  return (magnitude >= 1.0f) + (magnitude >= 10.0f) + (magnitude >= 100.0f) +
         (magnitude >= 1000.0f) + (magnitude >= 10000.0f) + (magnitude >= 100000.0f);
}

// The six digits of 100000 <= digits <= 999999 as characters, the first in the lowest byte.
// All eight digits of 00dddddd are split apart in one register, lane by lane: the two halves of
// four digits into 32-bit lanes, each half into two pairs in 16-bit lanes, each pair into two
// digits in bytes; the divisions by 100 and 10 are multiplications by their rounded
// reciprocals, exact for the numbers of their lanes (below 10000 and below 100). The two
// leading zeros are then shifted out.
uint64_t sixDigitCharacters(uint32_t digits) {
  const uint64_t halves = uint64_t{digits / 10000} | uint64_t{digits % 10000} << 32;
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007f0000007full;  // 10486 / 2^20
  const uint64_t pairs = ((halves - 100 * hundreds) << 16) + hundreds;
  uint64_t tens = ((pairs * 103) >> 10) & 0x000f000f000f000full;  // 103 / 2^10
  tens += (pairs - 10 * tens) << 8;
  return (tens + 0x3030303030303030ull) >> 16;
}

// Writes a fixed-form number from the characters of its six digits and its point, the first
// character in the lowest byte of `word`: a 0 before the point when there are no integer digits,
// then the seven characters; returns their end. Stores 8 characters at once, of which the last
// is scratch.
char* storeFixedWord(char* cursor, uint64_t word, int integerCount) {
  *cursor = '0';
  cursor += integerCount == 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(cursor, &word, 8);
  } else {
    for (int i = 0; i < 8; ++i) cursor[i] = static_cast<char>(word >> (8 * i));
  }
  return cursor + 7;
}

// Writes six significant digits with the point after the first `integerCount` of them (a 0
// before the point when there is none); returns the end. Built in one register and stored at
// once, so that the position of the point costs no branch: the values of an atlas move it
// about at random. Writes 8 characters from `cursor`, of which the first 7 are the number.
char* writeFixedSixDigits(char* cursor, uint32_t digits, int integerCount) {
  const uint64_t characters = sixDigitCharacters(digits);
  const auto at = static_cast<unsigned>(8 * integerCount);
  // Bytes below the point keep their place; the rest move up one byte to make room for it.
  const uint64_t low = at == 0 ? 0 : characters & (~uint64_t{0} >> (64 - at));
  const uint64_t high = (characters >> at) << (at + 8);
  return storeFixedWord(cursor, low | (uint64_t{'.'} << at) | high, integerCount);
}

// floor(log10(value)) or one off from it, from the binary exponent alone (1233 / 4096 is just
// below log10(2)).
int estimateDecimalExponent(Binary value) {
  int binaryExponent = value.exponent + static_cast<int>(std::bit_width(value.mantissa)) - 1;
  return (binaryExponent * 1233) >> 12;
}

// Scientific form d.ddddddE+XX of a positive finite value: seven significant digits rounded half
// away from zero. The exponent is fixed by the rounded result itself: too few digits means the
// guess was one too high; eight digits means either a low guess or a carry (9999999.5 ->
// 10000000), and both are settled by scaling one place less.
char* writeScientific(char* cursor, Binary value) {
  int exponent = estimateDecimalExponent(value);
  uint64_t digits = 0;
  for (;;) {
    digits = scaleRounded(value, 6 - exponent);
    if (digits < 1000000) {
      --exponent;
    } else if (digits >= 10000000) {
      ++exponent;
    } else {
      break;
    }
  }
  cursor[0] = static_cast<char>('0' + digits / 1000000);
  cursor[1] = '.';
  writeDigitsBackward(cursor + 8, digits % 1000000, 6);
  cursor[8] = 'E';
  cursor[9] = exponent < 0 ? '-' : '+';
  // A float lies between 1.4e-45 and 3.4e38: two exponent digits always suffice.
  writeDigitsBackward(cursor + 12, static_cast<uint64_t>(std::abs(exponent)), 2);
  return cursor + 12;
}

}  // namespace

int formatDigits(char* out, int32_t value) {
  char* cursor = out;
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *cursor++ = '-';
    magnitude = 0u - magnitude;  // also right for INT32_MIN
  }
  int count = digitCount(uint64_t{magnitude});
  writeDigitsBackward(cursor + count, uint64_t{magnitude}, count);
  return static_cast<int>(cursor - out) + count;
}

int formatFixedInteger(char* out, int32_t value, int width) {
  if (width <= 0) return 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  int count = digitCount(uint64_t{magnitude});
  int needed = count + (value < 0 ? 1 : 0);
  if (needed > width) return fillOverflow(out, width);
  std::memset(out, ' ', static_cast<std::size_t>(width - needed));
  if (value < 0) out[width - needed] = '-';
  writeDigitsBackward(out + width, uint64_t{magnitude}, count);
  return width;
}

int formatFixedReal(char* out, float value, int width, int decimals) {
  if (width <= 0) return 0;
  decimals = std::clamp(decimals, 0, 9);
  bool negative = std::signbit(value);
  float magnitude = std::fabs(value);
  if (std::isnan(value)) return writeWordField(out, width, negative, "NaN");
  if (std::isinf(value)) return writeWordField(out, width, negative, "INF");

  // The rounded magnitude is `scaled` / 10^decimals. From 2^23 up a float is an integer (below
  // 2^128) and its fraction digits are zeros; anything smaller scaled by 10^9 stays below 2^64.
  Binary binary = decompose(magnitude);
  bool integral = binary.exponent >= 0;
  uint128 integer = integral ? uint128{binary.mantissa} << binary.exponent : 0;
  uint64_t scaled = integral || magnitude == 0.0f ? 0 : scaleRounded(binary, decimals);
  int integerCount = 0;
  if (integral) {
    integerCount = digitCount(integer);
  } else if (scaled >= POW10[static_cast<std::size_t>(decimals)]) {
    integerCount = digitCount(scaled) - decimals;
  }

  // The sign stays on a negative zero but not on a negative value that rounds to zero.
  bool sign = negative && (integral || scaled != 0 || magnitude == 0.0f);
  int needed = (sign ? 1 : 0) + integerCount + 1 + decimals;
  if (needed > width) return fillOverflow(out, width);
  // Below 1 the 0 before the point is written only when the field has a column left for it.
  if (integerCount == 0 && needed < width) integerCount = 1;

  char* end = out + width;
  uint64_t rest = writeDigitsBackward(end, scaled, decimals);
  end -= decimals;
  *--end = '.';
  if (integral) {
    writeDigitsBackward(end, integer, integerCount);
  } else {
    writeDigitsBackward(end, rest, integerCount);
  }
  end -= integerCount;
  if (sign) *--end = '-';
  std::memset(out, ' ', static_cast<std::size_t>(end - out));
  return width;
}

int formatListReal(char* out, float value) {
  // The sign without a branch: it follows no pattern from value to value.
  char* cursor = out;
  *cursor = '-';
  cursor += std::signbit(value);
  float magnitude = std::fabs(value);
  if (std::isnan(value)) return static_cast<int>(writeWord(cursor, "NaN", 3) - out);
  if (std::isinf(value)) return static_cast<int>(writeWord(cursor, "INF", 3) - out);
  if (magnitude == 0.0f) return static_cast<int>(writeWord(cursor, "0.000000", 8) - out);

  Binary binary = decompose(magnitude);
  if (magnitude < 1000000.0f) {
    // Fixed form: six significant digits, as many of them after the point as the integer
    // digits leave. Below 1 that is six decimals, which also decides whether the value reaches
    // 0.1 at all (0.0999996 renders 0.100000).
    int integerCount = integerDigits(magnitude);
    uint64_t digits = scaleRounded(binary, 6 - integerCount);
    // The rounding may carry into a new integer digit (9.999996 -> 10.0000): the last decimal
    // is dropped, and it is a 0. With no decimal left to drop (999999.5) the value goes to the
    // scientific form.
    const bool carried = digits == 1000000;
    integerCount += carried;
    digits = carried ? 100000 : digits;
    if (digits >= 100000 && integerCount <= 6) {
      return static_cast<int>(
          writeFixedSixDigits(cursor, static_cast<uint32_t>(digits), integerCount) - out);
    }
  }
  return static_cast<int>(writeScientific(cursor, binary) - out);
}

char* formatListItem(char* out, float value) {
  // The blank the minus sign takes without a branch: signs follow no pattern.
  out[0] = ' ';
  out[1] = ' ';
  char* cursor = out + 1 + !std::signbit(value);
  return cursor + formatListReal(cursor, value);
}

namespace {

char* formatListItemsOneByOne(char* out, const float* values, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) out = formatListItem(out, values[k]);
  return out;
}

#ifdef GRIDHARVEST_AVX2

// The fixed form of formatListReal worked out for four values at once, in the 64-bit lanes of
// AVX2 registers, step for step as the one-value way does it: the integer digits from the
// magnitude, the six digits rounded half up from mantissa * 5^scale / 2^shift, the carry into
// a new integer digit, the digits as characters, the point put in. A value of the scientific
// form (also zero, NaN and INF) is left to formatListItem.
// bench/ab_bench.sh run: the whole run's user time 1.54x less on 2 cores, 1.27x on 15 (2027-01)
[[gnu::target("avx2")]] char* formatListItemsFourAtOnce(char* out, const float* values,
                                                        std::size_t count) {
  const __m128 signBit = _mm_set1_ps(-0.0f);
  // Below this no value reaches 0.1 at six decimals; from 1000000 up the form is scientific.
  const __m128 fixedFloor = _mm_set1_ps(0.09f);
  const __m128 fixedCeiling = _mm_set1_ps(1000000.0f);
  // 5^(6 - integer digits) for 0 to 6 integer digits, in the lanes a permutation picks from.
  const __m256i powersOfFive = _mm256_setr_epi32(15625, 3125, 625, 125, 25, 5, 1, 1);
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const __m128 value = _mm_loadu_ps(values + k);
    const __m128 magnitude = _mm_andnot_ps(signBit, value);
    // NaN compares false: it fails the range.
    const int inRange = _mm_movemask_ps(
        _mm_and_ps(_mm_cmpge_ps(magnitude, fixedFloor), _mm_cmplt_ps(magnitude, fixedCeiling)));
    if (inRange == 0) {
      out = formatListItemsOneByOne(out, values + k, 4);
      continue;
    }
    // Integer digits: each comparison that holds is -1.
    __m128i integerCount = _mm_setzero_si128();
    for (const float power : {1.0f, 10.0f, 100.0f, 1000.0f, 10000.0f, 100000.0f}) {
      integerCount = _mm_sub_epi32(integerCount,
                                   _mm_castps_si128(_mm_cmpge_ps(magnitude, _mm_set1_ps(power))));
    }
    // In range every value is normal: the mantissa with its leading bit, the exponent of its
    // last bit. scale = 6 - integer digits; shift = -(exponent + scale) lies from 4 to 21.
    const __m128i bits = _mm_castps_si128(magnitude);
    const __m128i mantissa =
        _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7fffff)), _mm_set1_epi32(0x800000));
    const __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(150));
    const __m128i shift = _mm_sub_epi32(_mm_sub_epi32(integerCount, _mm_set1_epi32(6)), exponent);
    const __m128i power = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(powersOfFive, _mm256_castsi128_si256(integerCount)));
    // digits = (mantissa * 5^scale + 2^(shift - 1)) >> shift, below 2^38 before the shift.
    const __m256i shift64 = _mm256_cvtepu32_epi64(shift);
    const __m256i product =
        _mm256_mul_epu32(_mm256_cvtepu32_epi64(mantissa), _mm256_cvtepu32_epi64(power));
    const __m256i half =
        _mm256_sllv_epi64(_mm256_set1_epi64x(1), _mm256_sub_epi64(shift64, _mm256_set1_epi64x(1)));
    __m256i digits = _mm256_srlv_epi64(_mm256_add_epi64(product, half), shift64);
    // A carry into a new integer digit (9.999996 -> 10.0000) drops the last decimal, a 0.
    const __m256i carried = _mm256_cmpeq_epi64(digits, _mm256_set1_epi64x(1000000));
    digits = _mm256_blendv_epi8(digits, _mm256_set1_epi64x(100000), carried);
    const __m256i integers =
        _mm256_sub_epi64(_mm256_cvtepu32_epi64(integerCount), carried);  // -1 is a carry
    // Fixed form: six digits, at most six of them before the point.
    const int fixed =
        inRange & _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_andnot_si256(
                      _mm256_or_si256(_mm256_cmpgt_epi64(_mm256_set1_epi64x(100000), digits),
                                      _mm256_cmpgt_epi64(integers, _mm256_set1_epi64x(6))),
                      _mm256_set1_epi64x(-1))));

    // The six digits as characters, the first in the lowest byte, as sixDigitCharacters does
    // it: the halves of 00dddddd in the two 32-bit lanes of each value, their pairs in 16-bit
    // lanes, their digits in bytes.
    const __m256i highTwo = _mm256_srli_epi64(
        _mm256_mul_epu32(digits, _mm256_set1_epi64x(0xD1B71759)), 45);  // digits / 10000
    const __m256i lowFour =
        _mm256_sub_epi64(digits, _mm256_mul_epu32(highTwo, _mm256_set1_epi64x(10000)));
    const __m256i halves = _mm256_or_si256(highTwo, _mm256_slli_epi64(lowFour, 32));
    const __m256i hundreds =
        _mm256_srli_epi32(_mm256_mullo_epi32(halves, _mm256_set1_epi32(10486)), 20);
    const __m256i pairs = _mm256_add_epi32(
        _mm256_slli_epi32(
            _mm256_sub_epi32(halves, _mm256_mullo_epi32(hundreds, _mm256_set1_epi32(100))), 16),
        hundreds);
    const __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(pairs, _mm256_set1_epi16(103)), 10);
    const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
    const __m256i characters = _mm256_srli_epi64(
        _mm256_add_epi8(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), _mm256_set1_epi8('0')),
        16);
    // The point after the integer digits: the bytes below it stay, the rest move up one.
    const __m256i at = _mm256_slli_epi64(integers, 3);
    const __m256i above = _mm256_sllv_epi64(_mm256_set1_epi64x(-1), at);
    const __m256i words =
        _mm256_or_si256(_mm256_or_si256(_mm256_andnot_si256(above, characters),
                                        _mm256_sllv_epi64(_mm256_set1_epi64x('.'), at)),
                        _mm256_sllv_epi64(_mm256_srlv_epi64(characters, at),
                                          _mm256_add_epi64(at, _mm256_set1_epi64x(8))));

    alignas(32) uint64_t word[4];
    alignas(32) int64_t integerDigits[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(word), words);
    _mm256_store_si256(reinterpret_cast<__m256i*>(integerDigits), integers);
    for (int lane = 0; lane < 4; ++lane) {
      const float laneValue = values[k + static_cast<std::size_t>(lane)];
      if ((fixed >> lane & 1) == 0) {
        out = formatListItem(out, laneValue);
        continue;
      }
      out[0] = ' ';
      out[1] = std::signbit(laneValue) ? '-' : ' ';
      out = storeFixedWord(out + 2, word[lane], static_cast<int>(integerDigits[lane]));
    }
  }
  return formatListItemsOneByOne(out, values + k, count - k);
}

#endif

}  // namespace

char* formatListItems(char* out, std::span<const float> values) {
#ifdef GRIDHARVEST_AVX2
  if (bitparallel::hasAvx2()) return formatListItemsFourAtOnce(out, values.data(), values.size());
#endif
  return formatListItemsOneByOne(out, values.data(), values.size());
}

int formatReal(char* out, float value, int decimals) {
  char field[FREE_REAL_MAX + 1];
  const int width = formatFixedReal(field, value, FREE_REAL_MAX + 1, decimals);
  // The field is wide enough for every float, so the number ends it after blanks only; the
  // spare column takes the 0 before the point of a magnitude below 1.
  int start = 0;
  while (start < width && field[start] == ' ') ++start;
  std::memcpy(out, field + start, static_cast<std::size_t>(width - start));
  return width - start;
}

int formatReal(char* out, double value, int decimals) {
  decimals = std::clamp(decimals, 0, 9);
  const bool negative = std::signbit(value);
  char* cursor = out;
  if (std::isnan(value) || std::isinf(value)) {
    if (negative) *cursor++ = '-';
    return static_cast<int>(writeWord(cursor, std::isnan(value) ? "NaN" : "INF", 3) - out);
  }
  // The magnitude is mantissa * 2^exponent exactly, the mantissa below 2^53.
  const auto bits = std::bit_cast<uint64_t>(value);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const auto biased = static_cast<int>(bits >> 52 & 0x7ff);
  const uint64_t mantissa = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
  const int exponent = biased == 0 ? -1074 : biased - 1075;
  const auto decimalCount = static_cast<std::size_t>(decimals);

  if (exponent >= 0) {
    // An integer, whose fraction digits are zeros. Up to 2^127 it is worked out here; beyond,
    // the standard library's fixed form of an integer has no digit to round and is exact.
    if (negative) *cursor++ = '-';
    if (exponent <= 74) {
      const uint128 integer = uint128{mantissa} << exponent;
      const int count = digitCount(integer);
      writeDigitsBackward(cursor + count, integer, count);
      cursor += count;
    } else {
      cursor = std::to_chars(cursor, out + FREE_DOUBLE_MAX, std::fabs(value),
                             std::chars_format::fixed, 0)
                   .ptr;
    }
    *cursor++ = '.';
    std::memset(cursor, '0', decimalCount);
    return static_cast<int>(cursor + decimals - out);
  }
  // Below 2^53: magnitude * 10^decimals = mantissa * 5^decimals * 2^(exponent + decimals),
  // below 2^83, with mantissa * 5^decimals below 2^75; the shift rounds it half up.
  const uint128 product = uint128{mantissa} * POW5[decimalCount];
  const int twos = exponent + decimals;
  const uint128 scaled = twos >= 0 ? product << twos : shiftRounded(product, -twos);
  // The sign stays on a negative zero but not on a negative value that rounds to zero.
  if (negative && (scaled != 0 || mantissa == 0)) *cursor++ = '-';
  const uint128 integer = scaled / POW10[decimalCount];
  const int count = digitCount(integer);
  writeDigitsBackward(cursor + count, integer, count);
  cursor += count;
  *cursor++ = '.';
  writeDigitsBackward(cursor + decimals, static_cast<uint64_t>(scaled % POW10[decimalCount]),
                      decimals);
  return static_cast<int>(cursor + decimals - out);
}

namespace {

// The quick way of formatShortestReal covers magnitudes from 1e-5 to below 1e7 whose shortest
// form has at most seven significant digits, as the values of tables have (six or seven).
constexpr float QUICK_SMALLEST = 1e-5f;
constexpr float QUICK_LIMIT = 1e7f;
constexpr int QUICK_DIGITS = 7;
constexpr int QUICK_FIRST_DECADE = -5;
constexpr int QUICK_LAST_DECADE = 6;
// 10^0 .. 10^11 as doubles, all exact: the scales from the decades 6 down to -5 to seven digits.
constexpr auto QUICK_SCALES = [] {
  std::array<double, QUICK_LAST_DECADE - QUICK_FIRST_DECADE + 1> scales{};
  for (std::size_t i = 0; i < scales.size(); ++i) scales[i] = static_cast<double>(POW10[i]);
  return scales;
}();
constexpr uint64_t ZEROS = 0x3030303030303030u;  // eight '0' characters

// The two characters of `pair` (0 to 99) as the low 16 bits, the first in the lowest byte.
uint64_t digitPairWord(uint32_t pair) {
  uint16_t characters = 0;
  std::memcpy(&characters, DIGIT_PAIRS + 2 * pair, 2);
  return characters;
}

// The seven digits of `digits` (10^6 to 10^7 - 1) as characters, the first in the lowest byte,
// and '0' in the eighth byte. Put together in a register: a word stored a few characters at a
// time and loaded whole waits for the stores.
uint64_t sevenDigitCharacters(uint32_t digits) {
  const uint32_t high = digits / 10000;  // three digits
  const uint32_t low = digits % 10000;   // four digits
  return (uint64_t{'0'} + high / 100) | digitPairWord(high % 100) << 8 |
         digitPairWord(low / 100) << 24 | digitPairWord(low % 100) << 40 | uint64_t{'0'} << 56;
}

// The shortest form of `magnitude` (positive; no sign written) when a decimal of at most seven
// significant digits reads back to it, laid out as std::to_chars lays out the shortest form
// (scientific when shorter than fixed, fixed on a tie); returns the length, or 0 when the
// general way must be taken. Writes at most 15 characters.
//
// Why this is exact: at most one decimal of seven digits lies in the interval of reals that read
// back to `magnitude` when that interval is narrower than the step between such decimals, which
// is checked; then any shorter decimal that reads back is that one with its trailing zeros
// dropped. Scaled to seven digits, every quantity here is exact in double precision: the
// magnitude (24 bits) times 10^s for s <= 11 (5^s below 2^26) takes at most 50 bits, and so do
// the candidate's distance from it and the half steps of the float to either side.
// bench/ab_bench.sh csv: the export's user time 1.34x less on 2 cores, 1.33x on 15 (2027-01)
int formatShortestQuick(char* out, float magnitude) {
  // The characters are laid out in words, the first in the lowest byte.
  if constexpr (std::endian::native != std::endian::little) return 0;
  if (!(magnitude >= QUICK_SMALLEST && magnitude < QUICK_LIMIT)) return 0;
  const auto bits = std::bit_cast<uint32_t>(magnitude);
  const int binary = static_cast<int>(bits >> 23) - 127;
  // floor(binary * log10(2)), or one below the magnitude's decade: 1233 / 4096 is log10(2)
  // within 1e-5.
  int decade = (binary * 1233) >> 12;
  if (decade < QUICK_LAST_DECADE &&
      static_cast<double>(magnitude) *
              QUICK_SCALES[static_cast<std::size_t>(QUICK_LAST_DECADE - 1 - decade)] >=
          1e6) {
    ++decade;
  }
  if (decade < QUICK_FIRST_DECADE) return 0;  // 1e-5f itself lies just below 10^-5
  const double scale = QUICK_SCALES[static_cast<std::size_t>(QUICK_LAST_DECADE - decade)];
  const double scaled = static_cast<double>(magnitude) * scale;
  const auto digits = static_cast<uint32_t>(scaled + 0.5);
  if (digits < POW10[QUICK_DIGITS - 1] || digits >= POW10[QUICK_DIGITS]) return 0;
  // The float's step above it (2^(binary - 23)), scaled; below a power of two it is half that.
  const double step =
      static_cast<double>(std::bit_cast<float>((bits & 0x7f800000u) - (23u << 23))) * scale;
  if (!(step < 1.0)) return 0;  // two decimals of seven digits might read back to it
  const double distance = static_cast<double>(digits) - scaled;
  // (Tested in this order: the power of two is rare, the sign of the distance is not
  // predictable.)
  const double halfStep = (bits & 0x7fffffu) == 0 && distance < 0 ? step / 4 : step / 2;
  const double away = std::fabs(distance);
  // A decimal halfway to the next float reads back to the one with the even significand.
  if (away > halfStep || (away == halfStep && (bits & 1u) != 0)) return 0;

  // The significant digits: the trailing '0' characters of the seven dropped (the eighth byte
  // is a '0' that is never kept).
  const uint64_t text = sevenDigitCharacters(digits);
  const int count = 8 - static_cast<int>(static_cast<unsigned>(std::countl_zero(text ^ ZEROS)) / 8);
  const int fixedLength =
      decade >= 0 ? std::max(count, decade + 1) + (count > decade + 1 ? 1 : 0) : 1 - decade + count;
  // The exponent has two digits in this range: "d.ddde-05".
  const int scientificLength = count + (count > 1 ? 1 : 0) + 4;
  if (scientificLength < fixedLength) {
    char* at = out;
    *at++ = static_cast<char>(text);
    if (count > 1) {
      *at++ = '.';
      const uint64_t rest = text >> 8;
      std::memcpy(at, &rest, 8);
      at += count - 1;
    }
    *at++ = 'e';
    *at++ = decade < 0 ? '-' : '+';
    *at++ = '0';
    *at++ = static_cast<char>('0' + (decade < 0 ? -decade : decade));
    return static_cast<int>(at - out);
  }
  if (decade < 0) {
    // "0.", the zeros after the point (at most four), the digits.
    std::memcpy(out, &ZEROS, 8);
    out[1] = '.';
    std::memcpy(out + 1 - decade, &text, 8);
  } else {
    // The digits with the point after the first decade + 1 of them, or, when there are no more
    // than that, the digits and the zeros up to the point's place (no point then): the
    // characters after the significant digits are those zeros.
    std::memcpy(out, &text, 8);
    if (count > decade + 1) {
      const auto whole = static_cast<std::size_t>(decade + 1);
      const uint64_t rest = text >> (8 * whole);
      out[whole] = '.';
      std::memcpy(out + whole + 1, &rest, 8);
    }
  }
  return fixedLength;
}

}  // namespace

int formatShortestReal(char* out, float value) {
  if (std::isnan(value)) {
    std::memcpy(out, "NaN", 3);
    return 3;
  }
  if (std::isinf(value)) {
    if (value < 0) {
      std::memcpy(out, "-Inf", 4);
      return 4;
    }
    std::memcpy(out, "Inf", 3);
    return 3;
  }
  const bool negative = std::signbit(value);
  if (negative) out[0] = '-';
  const int quick = formatShortestQuick(out + (negative ? 1 : 0), std::fabs(value));
  if (quick > 0) return quick + (negative ? 1 : 0);
  // The shortest round-trip rendering is unique where it matters: it drops only digits that
  // make no difference to the float read back.
  const std::to_chars_result result = std::to_chars(out, out + SHORTEST_REAL_MAX, value);
  return static_cast<int>(result.ptr - out);
}

ShortestRealMemo::ShortestRealMemo()
    : entries_(static_cast<std::size_t>(2 * SHORTEST_MEMO_RANGE + 1)) {
  for (int32_t thousandths = -SHORTEST_MEMO_RANGE; thousandths <= SHORTEST_MEMO_RANGE;
       ++thousandths) {
    Entry& entry = entries_[static_cast<std::size_t>(thousandths + SHORTEST_MEMO_RANGE)];
    // The float nearest the thousandth, or now and then its neighbour (the quotient is rounded
    // twice): either way the text is that float's own, and only that float takes it.
    entry.value = static_cast<float>(thousandths / 1e3);
    char text[SHORTEST_REAL_MAX] = {};
    const int length = formatShortestReal(text, entry.value);
    std::memcpy(entry.text, text, sizeof entry.text);
    entry.length = static_cast<uint8_t>(length);
    // A text too long to copy whole (none is, at nine digits at most) is never taken.
    if (length > static_cast<int>(sizeof entry.text)) entry.value = std::nanf("");
  }
}

}  // namespace gridharvest
