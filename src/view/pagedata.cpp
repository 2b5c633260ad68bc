#include "view/pagedata.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "tables/tables.h"
#include "textio/threads.h"

namespace gridharvest::view {

namespace {

int64_t tenThousandths(float degrees) { return std::llround(static_cast<double>(degrees) * 1e4); }

// A value in thousandths, rounded half away from zero, bounded so that any spread of values
// stays far inside int64. (A truncating conversion: one instruction, where llround is a call,
// for the 23 million values of a large table.)
int64_t thousandths(float value) {
  const double v = std::clamp(static_cast<double>(value) * 1000.0, -1e15, 1e15);
  return static_cast<int64_t>(v + (v < 0 ? -0.5 : 0.5));
}

// Codes by thousandths above the base, looked up instead of divided out where the spread is
// small enough for a table (any real atlas's): a division per value is the slowest step.
constexpr int64_t LOOKUP_LIMIT = int64_t{1} << 22;

int bitsFor(int64_t largestCode) {
  int bits = 1;
  while ((int64_t{1} << bits) <= largestCode) ++bits;
  return bits;
}

int64_t packedCharacters(int64_t count, int bits) {
  const int64_t bytes = (count * bits + 7) / 8;
  return (bytes + 2) / 3 * 4;
}

}  // namespace

GridSpacing gridSpacing(const ExtractTable& table) {
  const int rows = table.rowCount;
  if (rows == 0) return {5000, 5000};
  int64_t west = tenThousandths(table.longitudes[0]);
  int64_t south = tenThousandths(table.latitudes[0]);
  for (int r = 0; r < rows; ++r) {
    west = std::min(west, tenThousandths(table.longitudes[r]));
    south = std::min(south, tenThousandths(table.latitudes[r]));
  }
  int64_t dx = 0;
  int64_t dy = 0;
  for (int r = 0; r < rows; ++r) {
    dx = std::gcd(dx, tenThousandths(table.longitudes[r]) - west);
    dy = std::gcd(dy, tenThousandths(table.latitudes[r]) - south);
  }
  if (dx == 0) dx = dy;
  if (dy == 0) dy = dx;
  if (dx == 0) dx = dy = 5000;
  return {dx, dy};
}

Quantised quantise(const ExtractTable& table, int64_t budget, int threads) {
  const int rows = table.rowCount;
  const int years = table.yearCount;
  const int64_t count = int64_t{rows} * years;
  Quantised result;

  // The spread of the values present, per part, then together: the lowest and highest as
  // floats (the thousandths of a float rise with it), turned into thousandths once.
  struct Spread {
    float low = 0.0f;
    float high = 0.0f;
    int64_t present = 0;
  };
  std::vector<Spread> spreads(static_cast<std::size_t>(std::max(threads, 1)));
  runInParts(static_cast<std::size_t>(years), threads, 16,
             [&](std::size_t part, std::size_t begin, std::size_t end) {
               Spread spread;
               for (std::size_t k = begin; k < end; ++k) {
                 const float* values = table.yearRows(static_cast<int>(k) + 1);
                 for (int r = 0; r < rows; ++r) {
                   const float value = values[r];
                   if (!isPresent(value) || std::isnan(value)) continue;
                   if (spread.present++ == 0) spread.low = spread.high = value;
                   spread.low = std::min(spread.low, value);
                   spread.high = std::max(spread.high, value);
                 }
               }
               spreads[part] = spread;
             });
  struct {
    int64_t low = INT64_MAX;
    int64_t high = INT64_MIN;
    int64_t present = 0;
  } all;
  for (const Spread& s : spreads) {
    if (s.present == 0) continue;
    all.low = std::min(all.low, thousandths(s.low));
    all.high = std::max(all.high, thousandths(s.high));
    all.present += s.present;
  }
  result.presentCount = all.present;
  if (all.present == 0) all.low = all.high = 0;

  // The finest step of 1, 2, 5 times a power of ten that fits.
  static constexpr int64_t MANTISSAS[] = {1, 2, 5};
  int64_t step = 1;
  for (int64_t scale = 1;; scale *= 10) {
    bool found = false;
    for (int64_t mantissa : MANTISSAS) {
      step = mantissa * scale;
      const int64_t base =
          all.low >= 0 ? all.low / step * step : -((-all.low + step - 1) / step) * step;
      const int64_t largest = (all.high - base + step / 2) / step + 1;
      const int bits = bitsFor(largest);
      if (bits <= 16 && packedCharacters(count, bits) <= budget) {
        result.baseThousandths = base;
        result.stepThousandths = step;
        result.bits = bits;
        found = true;
        break;
      }
    }
    if (found || scale > int64_t{1} << 50) break;
  }

  // Packing: code i at bit i * bits, least significant bit first. Eight codes fill exactly
  // `bits` bytes, so parts cut at multiples of eight codes write bytes of their own.
  const int bits = result.bits;
  const int64_t base = result.baseThousandths;
  std::vector<uint8_t> bytes(static_cast<std::size_t>((count * bits + 7) / 8), 0);
  std::vector<uint16_t> codes;
  if (all.high - base < LOOKUP_LIMIT) {
    codes.resize(static_cast<std::size_t>(all.high - base + 1));
    for (std::size_t t = 0; t < codes.size(); ++t) {
      codes[t] = static_cast<uint16_t>((static_cast<int64_t>(t) + step / 2) / step + 1);
    }
  }
  const std::size_t groups = static_cast<std::size_t>((count + 7) / 8);
  runInParts(groups, threads, 4096, [&](std::size_t, std::size_t begin, std::size_t end) {
    const int64_t first = static_cast<int64_t>(begin) * 8;
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(end) * 8, count);
    uint64_t buffer = 0;
    int filled = 0;
    std::size_t at = begin * static_cast<std::size_t>(bits);
    int row = static_cast<int>(first % rows);
    const float* year = table.yearRows(static_cast<int>(first / rows) + 1);
    for (int64_t i = first; i < last; ++i) {
      if (row == rows) {
        row = 0;
        year += table.values.leading;
      }
      const float value = year[row++];
      uint64_t code = 0;
      if (isPresent(value) && !std::isnan(value)) {  // NaN: missing too
        const int64_t above = thousandths(value) - base;
        code = codes.empty() ? static_cast<uint64_t>((above + step / 2) / step + 1)
                             : codes[static_cast<std::size_t>(above)];
      }
      buffer |= code << filled;
      filled += bits;
      while (filled >= 8) {
        bytes[at++] = static_cast<uint8_t>(buffer);
        buffer >>= 8;
        filled -= 8;
      }
    }
    if (filled > 0) bytes[at] = static_cast<uint8_t>(buffer);
  });
  result.base64 = base64(bytes.data(), bytes.size(), threads);
  return result;
}

std::string base64(const uint8_t* bytes, std::size_t size, int threads) {
  static constexpr char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text((size + 2) / 3 * 4, '=');
  const std::size_t whole = size / 3;
  runInParts(whole, threads, 65536, [&](std::size_t, std::size_t begin, std::size_t end) {
    char* out = text.data() + begin * 4;
    for (std::size_t t = begin; t < end; ++t) {
      const uint32_t word = uint32_t{bytes[t * 3]} << 16 | uint32_t{bytes[t * 3 + 1]} << 8 |
                            uint32_t{bytes[t * 3 + 2]};
      *out++ = DIGITS[word >> 18];
      *out++ = DIGITS[(word >> 12) & 63];
      *out++ = DIGITS[(word >> 6) & 63];
      *out++ = DIGITS[word & 63];
    }
  });
  const std::size_t rest = size - whole * 3;
  if (rest > 0) {
    const uint32_t word =
        uint32_t{bytes[whole * 3]} << 16 | (rest == 2 ? uint32_t{bytes[whole * 3 + 1]} << 8 : 0);
    char* out = text.data() + whole * 4;
    out[0] = DIGITS[word >> 18];
    out[1] = DIGITS[(word >> 12) & 63];
    if (rest == 2) out[2] = DIGITS[(word >> 6) & 63];
  }
  return text;
}

}  // namespace gridharvest::view
