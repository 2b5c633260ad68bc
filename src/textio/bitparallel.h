/// Bit-parallel helpers of the field reader: the eight characters of a field examined at once,
/// in one 64-bit word or one SSE2 register, instead of one by one, and four fields at once in
/// one AVX2 register where the processor has AVX2. Both ways recognise the plain form of a
/// number by one test on character masks (plainFields) and decline every other field to the
/// general scanner of fixedread.cpp, as they decline numbers beyond the bounds of the short
/// conversion, which are named here for both. Absent where SSE2 is missing and in the portable
/// build (GRIDHARVEST_PORTABLE), except those bounds. Also the one check for AVX2, which the
/// list item writer and the web page's coder ask.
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

/// Sixteen and thirty-two characters as vectors of the compiler, on which the comparisons of
/// the one-field and the four-field scan are written once (classifyCharacters).
typedef char Bytes16 __attribute__((vector_size(16)));
typedef char Bytes32 __attribute__((vector_size(32)));

/// The characters of one to four eight-character fields as masks, one byte per field (field k
/// in byte k), one bit per character (character i in bit i): which are blanks, minus signs,
/// points and digits.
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
#ifdef GRIDHARVEST_AVX2
[[gnu::target("avx2")]] inline uint32_t bitsOf(const Bytes32& bytes) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(__m256i(bytes)));
}
#endif

/// Which characters are blanks, minus signs, points and digits: all ones in the byte of each
/// such character, zero elsewhere.
template <class Bytes>
struct CharacterClasses {
  Bytes blanks;
  Bytes minus;
  Bytes points;
  Bytes digits;
};

/// The classes of every character of `characters`, and their masks. Inlined into each scan,
/// so that it takes the scan's instructions (SSE2 for one field, AVX2 for four).
template <class Bytes>
[[gnu::always_inline]] inline FieldMasks classifyCharacters(const Bytes& characters,
                                                            CharacterClasses<Bytes>& classes) {
  classes.blanks = characters == ' ';
  classes.minus = characters == '-';
  classes.points = characters == '.';
  // Signed bytes: every byte from 0x80 up lies below '0'.
  classes.digits = (characters >= '0') & (characters <= '9');
  return {bitsOf(classes.blanks), bitsOf(classes.minus), bitsOf(classes.points),
          bitsOf(classes.digits)};
}

/// Whether each of the first FIELDS fields of `masks` holds a number in the plain form: leading
/// blanks, an optional minus sign, and digits with at most one point, at least one digit,
/// nothing else. The one test of the plain form, for one field and for four; every rule is
/// checked on all fields at once, byte by byte.
template <int FIELDS>
inline bool plainFields(const FieldMasks& masks) {
  static_assert(FIELDS >= 1 && FIELDS <= 4);
  constexpr uint32_t ONES = static_cast<uint32_t>((uint64_t{1} << (8 * FIELDS)) - 1) / 0xFF;
  constexpr uint32_t HIGH_BITS = ONES * 0x80;
  constexpr uint32_t LOW_BITS = ONES * 0x7F;
  const uint32_t blanks = masks.blanks;
  // Every character a blank, a minus sign, a point or a digit.
  const bool known = (blanks | masks.minus | masks.points | masks.digits) == ONES * 0xFF;
  // At least one digit: in each byte of the digit bits, bit 7 or a carry out of bits 0 to 6.
  // This also leaves no field all blanks, so that adding ONES to the blanks carries from no
  // field into the next.
  const bool digits =
      ((((masks.digits & LOW_BITS) + LOW_BITS) | masks.digits) & HIGH_BITS) == HIGH_BITS;
  // Blanks only before the first other character: adding one to the run of leading blanks
  // clears it whole.
  const bool leadingBlanks = (blanks & (blanks + ONES)) == 0;
  // The sign only as the first character that is no blank.
  const uint32_t first = ~blanks & (blanks + ONES);
  const bool sign = (masks.minus & ~first) == 0;
  // One point at most: taking one from each byte (its top bit set first, so that no byte
  // borrows from the next) clears the byte's lowest bit and sets the bits below it, so that
  // the AND keeps a bit only in a byte that holds a second one.
  const uint32_t points = masks.points;
  const bool onePoint = (points & ((points | HIGH_BITS) - ONES)) == 0;
  return known & digits & leadingBlanks & sign & onePoint;
}

/// Loads the characters of one field (its eight in the lower half, zeros above, which are of no
/// class) or of four fields.
inline void loadFields(const char* field, Bytes16& characters) {
  characters = Bytes16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(field)));
}
#ifdef GRIDHARVEST_AVX2
[[gnu::target("avx2")]] inline void loadFields(const char* fields, Bytes32& characters) {
  characters = Bytes32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fields)));
}
#endif

/// One to four fields as a scan sees them: their characters, with the classes and masks of these.
template <class Bytes>
struct ClassifiedFields {
  Bytes characters;
  CharacterClasses<Bytes> classes;
  FieldMasks masks;
};

/// The steps that begin both scans: whether `impliedDecimals` lies within the bounds of the
/// short conversion and each of the FIELDS fields at `fields` is in the plain form; `seen` holds
/// them, classified, when it is true. Inlined into each scan, as classifyCharacters is.
template <int FIELDS, class Bytes>
[[gnu::always_inline]] inline bool plainWithinBounds(const char* fields, int impliedDecimals,
                                                     ClassifiedFields<Bytes>& seen) {
  if (impliedDecimals < 0 || impliedDecimals > EXACT_SCALE) return false;
  loadFields(fields, seen.characters);
  seen.masks = classifyCharacters(seen.characters, seen.classes);
  return plainFields<FIELDS>(seen.masks);
}

/// A number in the plain form taken from eight characters, not yet converted.
struct PlainEight {
  uint32_t digits;  // every digit as one integer; leading blanks and the sign count as zeros
  int decimals;     // digits after the point, or the implied decimals when there is no point
  bool negative;
};

/// Recognises eight characters at `field` that hold a number in the plain form (plainFields)
/// within the bounds of the short conversion: at most EXACT_DIGITS_LIMIT as its digits, and
/// implied decimals from 0 to EXACT_SCALE. False for any other field, which is then the general
/// scanner's. The blanks and the sign become zeros and the point is taken out, which leaves
/// eight digits with the decimals at their end; without a point the last `impliedDecimals`
/// digits are decimals.
// bench/ab_bench.sh run: the whole run's user time 1.32x less on 2 cores, 1.20x on 15 (2027-01)
inline bool scanPlainEightColumns(const char* field, int impliedDecimals, PlainEight& number) {
  ClassifiedFields<Bytes16> seen;
  if (!plainWithinBounds<1>(field, impliedDecimals, seen)) return false;
  const FieldMasks& masks = seen.masks;
  const auto characters = __m128i(seen.characters);
  const auto fill = __m128i(seen.classes.blanks | seen.classes.minus);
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

/// Four numbers in the plain form taken from four eight-column fields, not yet converted.
struct PlainFour {
  __m128i digits;  // each field's digits as one integer, at most 2^24, in its 32-bit lane
  int decimals[4];
  int negative;  // bit k for field k
};

/// Recognises four eight-column fields at `fields` (32 characters) as scanPlainEightColumns
/// recognises one, with the same bounds: false unless all four are, as most fields of a record
/// are. The masks of the four fields go through the one test side by side, and the digits are
/// weighed pair by pair.
[[gnu::target("avx2")]] inline bool scanPlainFourFields(const char* fields, int impliedDecimals,
                                                        PlainFour& numbers) {
  ClassifiedFields<Bytes32> seen;
  if (!plainWithinBounds<4>(fields, impliedDecimals, seen)) return false;
  const FieldMasks& masks = seen.masks;
  const auto characters = __m256i(seen.characters);
  const auto fill = __m256i(seen.classes.blanks | seen.classes.minus);
  const __m256i pointMask = __m256i(seen.classes.points);
  const __m256i digitValues = _mm256_sub_epi8(characters, _mm256_set1_epi8('0'));

  // Blanks and the sign become zeros; then in each field the digits before the point move up
  // one byte over it and a zero comes first, which leaves eight digits with the decimals last.
  __m256i digits = _mm256_andnot_si256(fill, digitValues);
  const __m256i pointBit = _mm256_and_si256(pointMask, _mm256_set1_epi8(1));
  // Below the point: the bytes under its bit. A field without a point keeps its digits as they
  // are, by the blend.
  const __m256i below = _mm256_sub_epi64(pointBit, _mm256_set1_epi64x(1));
  const __m256i above =
      _mm256_andnot_si256(_mm256_or_si256(below, pointMask), _mm256_set1_epi64x(-1));
  const __m256i moved = _mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(digits, below), 8),
                                        _mm256_and_si256(digits, above));
  const __m256i noPoint = _mm256_cmpeq_epi64(pointBit, _mm256_setzero_si256());
  digits = _mm256_blendv_epi8(moved, digits, noPoint);
  // Pairs, groups of four, then each field's eight digits: the first digit is the highest.
  const __m256i pairs = _mm256_maddubs_epi16(digits, _mm256_set1_epi16(0x010A));
  const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010064));
  const __m256i number = _mm256_add_epi64(_mm256_mul_epu32(quads, _mm256_set1_epi64x(10000)),
                                          _mm256_srli_epi64(quads, 32));
  // Digits above the bound are no exact float: the general scanner's.
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi64(number, _mm256_set1_epi64x(EXACT_DIGITS_LIMIT))) !=
      0) {
    return false;
  }
  // Decimals: the digits after the point, or the implied ones without a point.
  numbers.negative = 0;
  for (int field = 0; field < 4; ++field) {
    const uint32_t fieldPoints = (masks.points >> (8 * field)) & 0xFF;
    numbers.decimals[field] =
        fieldPoints != 0 ? 7 - std::countr_zero(fieldPoints) : impliedDecimals;
    numbers.negative |= ((masks.minus >> (8 * field) & 0xFF) != 0) << field;
  }
  numbers.digits = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(number, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  return true;
}
#endif

}  // namespace gridharvest::bitparallel

#endif
