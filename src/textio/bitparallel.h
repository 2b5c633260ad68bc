/// Bit-parallel helpers of the field reader: the eight characters of a field examined at once,
/// in one 64-bit word or one SSE2 register, instead of one by one, and four fields at once in
/// one AVX2 register where the processor has AVX2. They recognise the plain form of a number
/// only and decline every other field to the general scanner of fixedread.cpp. Absent where
/// SSE2 is missing and in the portable build (GRIDHARVEST_PORTABLE). Also the one check for
/// AVX2, which the list item writer asks too.
#pragma once

#if defined(__SSE2__) && !defined(GRIDHARVEST_PORTABLE)
#define GRIDHARVEST_BIT_PARALLEL 1
#if defined(__GNUC__) && defined(__x86_64__)
#define GRIDHARVEST_AVX2 1  // AVX2 ways, taken where the processor running the program has AVX2
#endif
#endif

#ifdef GRIDHARVEST_BIT_PARALLEL

#include <immintrin.h>

#include <bit>
#include <cstdint>

namespace gridharvest::bitparallel {

// A byte value in each of the eight bytes of a word.
constexpr uint64_t everyByte(uint8_t byte) { return uint64_t{0x0101010101010101} * byte; }

/// '0' in every byte: subtracted, it turns eight digit characters into their values.
inline constexpr uint64_t ZERO_CHARACTERS = everyByte('0');
/// The upper half of every byte.
inline constexpr uint64_t UPPER_HALVES = everyByte(0xF0);
/// Added to a digit character (0x30 to 0x39) it keeps the upper half 3; any character from ':'
/// to '?' (0x3A to 0x3F), which also has upper half 3, moves on to 4.
inline constexpr uint64_t DIGIT_OVERFLOW = everyByte(0x06);
/// The upper halves of a digit character and of that character plus DIGIT_OVERFLOW, side by side.
inline constexpr uint64_t DIGIT_UPPER_HALVES = everyByte(0x33);

/// Whether every byte of `word` is a decimal digit character. A byte from 0xFA up may carry into
/// its neighbour when DIGIT_OVERFLOW is added, but its own upper half F already fails the test.
inline bool allDigits(uint64_t word) {
  return ((word & UPPER_HALVES) | (((word + DIGIT_OVERFLOW) & UPPER_HALVES) >> 4)) ==
         DIGIT_UPPER_HALVES;
}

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

/// One bit per character of an eight-character field, bit i for character i, set where the
/// byte comparison `mask` holds.
inline unsigned characterBits(__m128i mask) {
  return static_cast<unsigned>(_mm_movemask_epi8(mask)) & 0xFF;
}

/// A number in the plain form taken from eight characters, not yet converted.
struct PlainEight {
  uint32_t digits;  // every digit as one integer; leading blanks and the sign count as zeros
  int decimals;     // digits after the point, or the implied decimals when there is no point
  bool negative;
};

/// Recognises eight characters at `field` that hold leading blanks, an optional minus sign, and
/// digits with at most one point, at least one digit; false for any other field, which is then
/// the general scanner's. The blanks and the sign become zeros and the point is taken out, which
/// leaves eight digits with the decimals at their end; without a point the last
/// `impliedDecimals` digits are decimals.
inline bool scanPlainEightColumns(const char* field, int impliedDecimals, PlainEight& number) {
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
  number.decimals = impliedDecimals;
  if (points != 0) {
    // The characters before the point move up by one, and a zero comes first.
    const int at = std::countr_zero(points);
    const uint64_t after = digits & (~uint64_t{0} << (8 * at) << 8);
    digits = (lowBytes(digits, at) << 8) | after | '0';
    number.decimals = 7 - at;
  }
  if (!allDigits(digits)) return false;
  number.digits = digitsValue(digits);
  number.negative = minus != 0;
  return true;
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
/// recognises one, with at most 2^24 as their digits (so that the digits are an exact float, as
/// the one-field way's short conversion needs): false unless all four are, as most fields of a
/// record are. The checks of scanPlainEightColumns run on the four fields' masks side by side,
/// one byte of a mask per field, and the digits are weighed pair by pair.
[[gnu::target("avx2")]] inline bool scanPlainFourFields(const char* fields, int impliedDecimals,
                                                        PlainFour& numbers) {
  const __m256i characters = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fields));
  const __m256i blankMask = _mm256_cmpeq_epi8(characters, _mm256_set1_epi8(' '));
  const __m256i minusMask = _mm256_cmpeq_epi8(characters, _mm256_set1_epi8('-'));
  const __m256i pointMask = _mm256_cmpeq_epi8(characters, _mm256_set1_epi8('.'));
  const __m256i digitValues = _mm256_sub_epi8(characters, _mm256_set1_epi8('0'));
  const __m256i digitMask =
      _mm256_cmpeq_epi8(_mm256_min_epu8(digitValues, _mm256_set1_epi8(9)), digitValues);
  const __m256i fill = _mm256_or_si256(blankMask, minusMask);
  // Every character a digit, a blank, a minus sign or a point.
  if (_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(fill, pointMask), digitMask)) != -1) {
    return false;
  }
  // One bit per character, one byte per field.
  const auto blanks = static_cast<uint32_t>(_mm256_movemask_epi8(blankMask));
  const auto minus = static_cast<uint32_t>(_mm256_movemask_epi8(minusMask));
  const auto points = static_cast<uint32_t>(_mm256_movemask_epi8(pointMask));
  const auto digitBits = static_cast<uint32_t>(_mm256_movemask_epi8(digitMask));
  constexpr uint32_t FIELD_ONES = 0x01010101;
  // At least one digit in every field: each byte of the digit bits is not zero. This also
  // leaves no field all blanks, so that adding FIELD_ONES to the blanks carries from no field
  // into the next.
  if (((((digitBits & 0x7F7F7F7F) + 0x7F7F7F7F) | digitBits) & 0x80808080) != 0x80808080) {
    return false;
  }
  const uint32_t first = ~blanks & (blanks + FIELD_ONES);  // each field's first non-blank
  // Blanks only before the first character, the sign only as that character, one point at most
  // per field (each field's count of points, by bytes, below 2).
  uint32_t pointCount = points - ((points >> 1) & 0x55555555);
  pointCount = (pointCount & 0x33333333) + ((pointCount >> 2) & 0x33333333);
  pointCount = (pointCount + (pointCount >> 4)) & 0x0F0F0F0F;
  if ((blanks & (blanks + FIELD_ONES)) != 0 || (minus & ~first) != 0 ||
      (pointCount & 0x0E0E0E0E) != 0) {
    return false;
  }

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
  // Digits above 2^24 are no exact float: the general scanner's.
  if (_mm256_movemask_epi8(_mm256_cmpgt_epi64(number, _mm256_set1_epi64x(1 << 24))) != 0) {
    return false;
  }
  // Decimals: the digits after the point, or the implied ones without a point.
  numbers.negative = 0;
  for (int field = 0; field < 4; ++field) {
    const uint32_t fieldPoints = (points >> (8 * field)) & 0xFF;
    numbers.decimals[field] =
        fieldPoints != 0 ? 7 - std::countr_zero(fieldPoints) : impliedDecimals;
    numbers.negative |= ((minus >> (8 * field) & 0xFF) != 0) << field;
  }
  numbers.digits = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(number, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  return true;
}
#endif

}  // namespace gridharvest::bitparallel

#endif
