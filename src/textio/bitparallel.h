/// Bit-parallel helpers of the field reader: the eight characters of a field examined at once,
/// in one 64-bit word or one SSE2 register, instead of one by one. The scan recognises the plain
/// form of a number by one test on character masks (plainFields) and declines every other field
/// to the general scanner of fixedread.cpp, as it declines numbers beyond the bounds of the short
/// conversion, which are named here. Absent where SSE2 is missing and in the portable build
/// (GRIDHARVEST_PORTABLE), except those bounds. Also the one check for AVX2, which the list item
/// writer and the web page's coder ask.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && !defined(GRIDHARVEST_PORTABLE)
#define GRIDHARVEST_BIT_PARALLEL 1
#if defined(__GNUC__) && defined(__x86_64__)
#define GRIDHARVEST_AVX2 1  // AVX2 ways, taken where the processor running the program has AVX2
#endif
#endif

namespace gridharvest {

/// The bounds of the short conversion, digits times a power of ten as one correctly rounded
/// operation on two exact floats: integers up to 2^24 are exact floats, and so are the powers
/// of ten up to 10^EXACT_SCALE (10^k = 2^k * 5^k, and 5^10 < 2^24 < 5^11).
inline constexpr uint32_t EXACT_DIGITS_LIMIT = uint32_t{1} << 24;
inline constexpr int EXACT_SCALE = 10;

}  // namespace gridharvest

#ifdef GRIDHARVEST_BIT_PARALLEL

#include <immintrin.h>

#include <bit>

namespace gridharvest::bitparallel {

// A byte value in each of the eight bytes of a word.
constexpr uint64_t everyByte(uint8_t byte) { return uint64_t{0x0101010101010101} * byte; }

/// '0' in every byte: subtracted, it turns eight digit characters into their values.
inline constexpr uint64_t ZERO_CHARACTERS = everyByte('0');

/// Bytes 0 and 4 of a word: after the first step of digitsValue, the first and third pair.
inline constexpr uint64_t PAIRS_ONE_AND_THREE = 0x000000FF000000FF;
/// Weights of the first pair (upper half) and the third pair (lower half): multiplied with the
/// two pairs, the upper 32 bits of the product are pair1 * 10^6 + pair3 * 10^2.
inline constexpr uint64_t WEIGHTS_ONE_AND_THREE = (uint64_t{1'000'000} << 32) | 100;
/// The same for the second and fourth pair: pair2 * 10^4 + pair4 * 10^0.
inline constexpr uint64_t WEIGHTS_TWO_AND_FOUR = (uint64_t{10'000} << 32) | 1;

/// Eight digit characters, the most significant in the lowest byte, as their number (at most
/// 99999999). First every even byte takes the pair it starts (ten times its digit plus the
/// next), then two multiplications weigh the four pairs and add them in the upper 32 bits.
inline uint32_t digitsValue(uint64_t word) {
  word -= ZERO_CHARACTERS;
  word = (word * 10) + (word >> 8);
  word = (((word & PAIRS_ONE_AND_THREE) * WEIGHTS_ONE_AND_THREE) +
          (((word >> 16) & PAIRS_ONE_AND_THREE) * WEIGHTS_TWO_AND_FOUR)) >>
         32;
  return static_cast<uint32_t>(word);
}

/// The lowest `count` bytes of `word`, 0 <= count < 8.
inline uint64_t lowBytes(uint64_t word, int count) {
  return word & ((uint64_t{1} << (8 * count)) - 1);
}

/// Sixteen characters as a vector of the compiler, on which the comparisons of the scan are
/// written (classifyCharacters).
typedef char Bytes16 __attribute__((vector_size(16)));

/// The characters of an eight-character field as masks, one bit per character (character i in
/// bit i): which are blanks, minus signs, points and digits.
struct FieldMasks {
  uint32_t blanks;
  uint32_t minus;
  uint32_t points;
  uint32_t digits;
};

/// One bit per byte of a class: the top bit of each.
inline uint32_t bitsOf(const Bytes16& bytes) {
  return static_cast<uint32_t>(_mm_movemask_epi8(__m128i(bytes)));
}

/// Which characters are blanks, minus signs, points and digits: all ones in the byte of each
/// such character, zero elsewhere.
struct CharacterClasses {
  Bytes16 blanks;
  Bytes16 minus;
  Bytes16 points;
  Bytes16 digits;
};

/// The classes of every character of `characters`, and their masks.
inline FieldMasks classifyCharacters(const Bytes16& characters, CharacterClasses& classes) {
  classes.blanks = characters == ' ';
  classes.minus = characters == '-';
  classes.points = characters == '.';
  // Signed bytes: every byte from 0x80 up lies below '0'.
  classes.digits = (characters >= '0') & (characters <= '9');
  return {bitsOf(classes.blanks), bitsOf(classes.minus), bitsOf(classes.points),
          bitsOf(classes.digits)};
}

/// Whether the field of `masks` holds a number in the plain form: leading blanks, an optional
/// minus sign, and digits with at most one point, at least one digit, nothing else. The one
/// test of the plain form; every rule is checked on all eight characters at once.
inline bool plainField(const FieldMasks& masks) {
  const uint32_t blanks = masks.blanks;
  // Every character a blank, a minus sign, a point or a digit.
  const bool known = (blanks | masks.minus | masks.points | masks.digits) == 0xFF;
  // At least one digit, which also leaves the field not all blanks.
  const bool digits = masks.digits != 0;
  // Blanks only before the first other character: adding one to the run of leading blanks
  // clears it whole.
  const bool leadingBlanks = (blanks & (blanks + 1)) == 0;
  // The sign only as the first character that is no blank.
  const uint32_t first = ~blanks & (blanks + 1);
  const bool sign = (masks.minus & ~first) == 0;
  // One point at most: clearing the lowest point bit leaves none.
  const uint32_t points = masks.points;
  const bool onePoint = (points & (points - 1)) == 0;
  return known & digits & leadingBlanks & sign & onePoint;
}

/// A number in the plain form taken from eight characters, not yet converted.
struct PlainEight {
  uint32_t digits;  // every digit as one integer; leading blanks and the sign count as zeros
  int decimals;     // digits after the point, or the implied decimals when there is no point
  bool negative;
};

/// Recognises eight characters at `field` that hold a number in the plain form (plainField)
/// within the bounds of the short conversion: at most EXACT_DIGITS_LIMIT as its digits, and
/// implied decimals from 0 to EXACT_SCALE. False for any other field, which is then the general
/// scanner's. The blanks and the sign become zeros and the point is taken out, which leaves
/// eight digits with the decimals at their end; without a point the last `impliedDecimals`
/// digits are decimals.
// bench/ab_bench.sh run, against the scanner: user 1.32x less on 2 cores, 1.20x on 15 (2027-01)
inline bool scanPlainEightColumns(const char* field, int impliedDecimals, PlainEight& number) {
  if (impliedDecimals < 0 || impliedDecimals > EXACT_SCALE) return false;
  // The field's eight characters in the lower half, zeros above, which are of no class.
  const __m128i characters = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(field));
  CharacterClasses classes;
  const FieldMasks masks = classifyCharacters(Bytes16(characters), classes);
  if (!plainField(masks)) return false;
  const auto fill = __m128i(classes.blanks | classes.minus);
  uint64_t digits;
  _mm_storel_epi64(
      reinterpret_cast<__m128i*>(&digits),
      _mm_or_si128(_mm_andnot_si128(fill, characters), _mm_and_si128(fill, _mm_set1_epi8('0'))));
  number.decimals = impliedDecimals;
  if (masks.points != 0) {
    // The characters before the point move up by one, and a zero comes first.
    const int at = std::countr_zero(masks.points);
    const uint64_t after = digits & (~uint64_t{0} << (8 * at) << 8);
    digits = (lowBytes(digits, at) << 8) | after | '0';
    number.decimals = 7 - at;
  }
  number.digits = digitsValue(digits);
  number.negative = masks.minus != 0;
  return number.digits <= EXACT_DIGITS_LIMIT;
}

#ifdef GRIDHARVEST_AVX2
/// Whether the processor running the program has AVX2.
inline bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

}  // namespace gridharvest::bitparallel

#endif
