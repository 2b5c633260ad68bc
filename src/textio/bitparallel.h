/// Bit-parallel helpers of the field reader: the eight characters of a field examined at once,
/// in one 64-bit word or one SSE2 register, instead of one by one. They recognise the plain form
/// of a number only and decline every other field to the general scanner of fixedread.cpp.
/// Absent where SSE2 is missing and in the portable build (GRIDHARVEST_PORTABLE).
#pragma once

#if defined(__SSE2__) && !defined(GRIDHARVEST_PORTABLE)
#define GRIDHARVEST_BIT_PARALLEL 1
#endif

#ifdef GRIDHARVEST_BIT_PARALLEL

#include <emmintrin.h>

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

}  // namespace gridharvest::bitparallel

#endif
