/// Number formatting of the text record rules: integers, fixed-width reals rounded half away
/// from zero on the float's exact decimal value, and the list-style real rendering. Each
/// formatter writes into a buffer the caller owns and returns the number of characters written;
/// none allocates, and none relies on printf or iostreams (they round ties to even).
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace gridharvest {

/// Largest number of characters formatListReal writes ("-1.234568E+07" and the like).
inline constexpr int LIST_REAL_MAX = 16;
/// Largest number of characters formatDigits writes for an int32_t ("-2147483648").
inline constexpr int INTEGER_MAX = 11;

/// The decimal digits of `value` with a leading minus sign when negative; returns the length.
int formatDigits(char* out, int32_t value);

/// Integer field of width `width`: right-aligned, blanks on the left, `width` asterisks when the
/// number with its sign needs more columns. Writes exactly `width` characters and returns it.
int formatFixedInteger(char* out, int32_t value, int width);

/// Real field of width `width` with `decimals` decimals (0 to 9; others are clamped to that
/// range): rounded half away from zero on the exact value; the point is always written
/// ("12." with no decimals); a single 0 before the point only when a column is left for it; a
/// minus sign unless the rounded result is zero (a negative zero keeps it); NaN and INF
/// right-aligned with the sign of the sign bit; `width` asterisks on overflow. Writes exactly
/// `width` characters and returns it (nothing for a width of 0 or less).
int formatFixedReal(char* out, float value, int width, int decimals);

/// The list-style rendering of a real, without the blanks before it but with its minus sign:
/// "0.000000", fixed form with six significant digits ("35.7500", "123457.") when the magnitude
/// rounded half away from zero to six decimals is at least 0.1 and the magnitude is below
/// 1000000, otherwise scientific form with seven significant digits ("5.000000E-02");
/// "NaN", "INF". A magnitude just below 1000000 whose six digits would round up to 1000000
/// (999999.5) has no decimal left to drop and takes the scientific form ("9.999995E+05").
/// Returns the length (at most LIST_REAL_MAX).
int formatListReal(char* out, float value);

/// Largest number of characters formatReal writes: a sign, 39 integer digits, the point and 9
/// decimals.
inline constexpr int FREE_REAL_MAX = 50;

/// A real with `decimals` decimals (0 to 9) and no blanks: formatFixedReal's rounding, sign and
/// point in a field just as wide as the number ("0.6270", "-12.5000", "NaN", "-INF"). Returns
/// the length (at most FREE_REAL_MAX).
int formatReal(char* out, float value, int decimals);

/// Largest number of characters the double form of formatReal writes: a sign, 309 integer
/// digits, the point and 9 decimals.
inline constexpr int FREE_DOUBLE_MAX = 320;

/// formatReal of a double: the same rounding, sign, point and words, on the double's exact
/// value, for numbers worked out in double that must not pass through a float on their way to
/// the page. Returns the length (at most FREE_DOUBLE_MAX).
int formatReal(char* out, double value, int decimals);

/// Largest number of characters formatShortestReal writes ("-1.1754944e-38").
inline constexpr int SHORTEST_REAL_MAX = 16;

/// The shortest decimal that reads back to exactly `value` (correctly rounded reading), in plain
/// or scientific form, whichever is shorter ("0.627", "-6.8e-06", "12345678"): for files that
/// other programs read without losing a bit. No rounding rule of this system applies, since no
/// digit is dropped that the value holds. "NaN", "Inf" and "-Inf" as R and pandas read them.
/// Returns the length (at most SHORTEST_REAL_MAX).
int formatShortestReal(char* out, float value);

/// formatShortestReal for many values, with the texts of the floats nearest to the thousandths
/// from -SHORTEST_MEMO_RANGE to SHORTEST_MEMO_RANGE worked out once: the values of a table
/// written with up to three decimals are each one of those floats, and their texts are copied,
/// not worked out again. Any other value is formatted. The same characters as
/// formatShortestReal, which writes them into the memo: a value is taken from it only when it is
/// bit for bit the float the memo's text was made from.
// bench/ab_bench.sh csv, a run without anomalies: user 1.44x less on 2 cores, 1.42x on 15 (2027-01)
class ShortestRealMemo {
 public:
  ShortestRealMemo();
  /// Writes formatShortestReal's text of `value`, using room for SHORTEST_REAL_MAX characters
  /// at `out` (what lies past the text's end may be overwritten); returns its length.
  int format(char* out, float value) const {
    if (std::fabs(value) <= SHORTEST_MEMO_RANGE * 1e-3f) {
      const auto thousandths = static_cast<int32_t>(std::nearbyint(double{value} * 1e3));
      const Entry& entry = entries_[static_cast<std::size_t>(thousandths + SHORTEST_MEMO_RANGE)];
      if (std::bit_cast<uint32_t>(entry.value) == std::bit_cast<uint32_t>(value)) {
        std::memcpy(out, entry.text, sizeof entry.text);
        return entry.length;
      }
    }
    return formatShortestReal(out, value);
  }

  /// Thousandths each way that the memo holds.
  static constexpr int32_t SHORTEST_MEMO_RANGE = 32767;

 private:
  struct Entry {
    float value;
    char text[11];  // "-32.767": the longest text of a memo's float, and room to copy whole
    uint8_t length;
  };
  static_assert(sizeof(Entry::text) <= SHORTEST_REAL_MAX);
  std::vector<Entry> entries_;
};

/// Largest number of characters formatListItem writes.
inline constexpr int LIST_ITEM_MAX = 2 + LIST_REAL_MAX;

/// A real as an item of a list-style record: two blanks, or one blank before a minus sign, then
/// its formatListReal rendering. Writes at most LIST_ITEM_MAX characters and returns their end.
char* formatListItem(char* out, float value);

/// formatListItem of every value, one after another: the same characters, worked out for
/// several values at once where the processor has the instructions for it. Writes at most
/// values.size() * LIST_ITEM_MAX characters and returns their end.
char* formatListItems(char* out, std::span<const float> values);

}  // namespace gridharvest
