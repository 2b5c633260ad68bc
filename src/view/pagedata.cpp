#include "view/pagedata.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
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

// Codes are 16 bits.
constexpr int64_t CODE_LIMIT = int64_t{1} << 16;

// Values in a chunk at most (whole year positions, at least one): small enough for several
// chunks a thread on a large table and for the page to inflate them side by side, large enough
// for deflate to learn the chunk's statistics.
constexpr int64_t CHUNK_VALUES = int64_t{1} << 20;

// libdeflate's level, its fastest: on a table of NADA's size the higher levels make the planes
// of low bytes (nearly random) no smaller and those of high bytes a few percent smaller, at
// several times the time.
constexpr int DEFLATE_LEVEL = 1;

// The spread of the values present, in thousandths.
struct Spread {
  int64_t low = 0;
  int64_t high = 0;
  int64_t present = 0;
};

Spread spreadOf(const ExtractTable& table, int threads) {
  const int rows = table.rowCount;
  // Per part, then together: the lowest and highest as floats (the thousandths of a float rise
  // with it), turned into thousandths once.
  struct Part {
    float low = 0.0f;
    float high = 0.0f;
    int64_t present = 0;
  };
  std::vector<Part> parts(static_cast<std::size_t>(std::max(threads, 1)));
  runInParts(static_cast<std::size_t>(table.yearCount), threads, 16,
             [&](std::size_t part, std::size_t begin, std::size_t end) {
               Part found;
               for (std::size_t k = begin; k < end; ++k) {
                 const float* values = table.yearRows(static_cast<int>(k) + 1);
                 for (int r = 0; r < rows; ++r) {
                   const float value = values[r];
                   if (!isPresent(value) || std::isnan(value)) continue;
                   if (found.present++ == 0) found.low = found.high = value;
                   found.low = std::min(found.low, value);
                   found.high = std::max(found.high, value);
                 }
               }
               parts[part] = found;
             });
  Spread spread{INT64_MAX, INT64_MIN, 0};
  for (const Part& part : parts) {
    if (part.present == 0) continue;
    spread.low = std::min(spread.low, thousandths(part.low));
    spread.high = std::max(spread.high, thousandths(part.high));
    spread.present += part.present;
  }
  if (spread.present == 0) spread.low = spread.high = 0;
  return spread;
}

// The codes of one step: each value is rounded to the nearest step from the table's own value
// (not from its thousandths, which would add up to half a thousandth to the error).
struct Coding {
  int64_t step;
  int64_t base;       // a multiple of the step at or below the lowest value's thousandths
  int64_t codeCount;  // 0 (missing) to above the code of the highest value
  uint16_t centre;
  double perStep;

  Coding(const Spread& spread, int64_t step_)
      : step(step_),
        base(spread.low >= 0 ? spread.low / step * step
                             : -((-spread.low + step - 1) / step) * step),
        codeCount((spread.high - base) / step + 3),
        centre(static_cast<uint16_t>(std::min(codeCount / 2, CODE_LIMIT - 1))),
        perStep(1.0 / static_cast<double>(step)) {}

  uint16_t code(float value) const {
    if (!isPresent(value) || std::isnan(value)) return 0;  // NaN: missing too
    // Steps above the base: at least -0.5, as the lowest value's thousandths are rounded from
    // it and the base lies at or below them; rounded half up.
    const double above =
        (std::clamp(static_cast<double>(value) * 1000.0, -1e15, 1e15) - static_cast<double>(base)) *
        perStep;
    return static_cast<uint16_t>(std::min(static_cast<int64_t>(above + 0.5) + 1, codeCount - 1));
  }
};

// A code's difference from its prediction, modulo 2^16, folded so that small differences of
// either sign are small numbers: 0, -1, 1, -2 ... as 0, 1, 2, 3 ...
uint16_t folded(uint16_t code, uint16_t predicted) {
  const auto difference = static_cast<int16_t>(static_cast<uint16_t>(code - predicted));
  return static_cast<uint16_t>(static_cast<uint16_t>(difference) << 1 ^
                               static_cast<uint16_t>(difference >> 15));
}

// The predictors are weighed on one year position in so many of a chunk.
constexpr int COSTED_YEARS = 4;

// Room for the compressed text of a plane of `size` bytes.
std::size_t planeBound(std::size_t size) { return libdeflate_zlib_compress_bound(nullptr, size); }

// One thread's buffers, made once and used for each of its chunks.
class ChunkCoder {
 public:
  ChunkCoder() : compressor_(libdeflate_alloc_compressor(DEFLATE_LEVEL)) {
    if (compressor_ == nullptr) throw std::bad_alloc();
  }
  ChunkCoder(const ChunkCoder&) = delete;
  ChunkCoder& operator=(const ChunkCoder&) = delete;
  ~ChunkCoder() { libdeflate_free_compressor(compressor_); }

  // The chunk's positions [first, first + count) (from 0) coded: the compressed planes are
  // written at `low` and `high`, each with room for planeBound(rows * count) bytes; their sizes
  // are returned beside the predictor.
  struct Coded {
    Predictor predictor;
    std::size_t lowBytes;
    std::size_t highBytes;
  };
  Coded code(const ExtractTable& table, const Coding& coding, int first, int count, uint8_t* low,
             uint8_t* high) {
    const auto rows = static_cast<std::size_t>(table.rowCount);
    const std::size_t n = rows * static_cast<std::size_t>(count);
    const uint16_t centre = coding.centre;
    // The codes of the position before the chunk (the centre before the first), then the
    // chunk's; meanwhile the significant bits of each predictor's differences in all (on
    // every COSTED_YEARS-th position), which are close enough to what deflate makes of them
    // to choose by, at a fraction of the cost of trying each.
    codes_.resize(n + rows);
    uint16_t* before = codes_.data();
    if (first == 0) {
      std::fill_n(before, rows, centre);
    } else {
      const float* values = table.yearRows(first);
      for (std::size_t r = 0; r < rows; ++r) before[r] = coding.code(values[r]);
    }
    uint64_t bits[3] = {0, 0, 0};
    for (int k = 0; k < count; ++k) {
      const float* values = table.yearRows(first + k + 1);
      uint16_t* year = before + rows;
      if (k % COSTED_YEARS != 0) {
        for (std::size_t r = 0; r < rows; ++r) year[r] = coding.code(values[r]);
      } else {
        uint16_t left = centre;
        for (std::size_t r = 0; r < rows; ++r) {
          const uint16_t code = coding.code(values[r]);
          year[r] = code;
          bits[0] += static_cast<uint64_t>(std::bit_width(folded(code, centre)));
          bits[1] += static_cast<uint64_t>(std::bit_width(folded(code, before[r])));
          bits[2] += static_cast<uint64_t>(std::bit_width(folded(code, left)));
          left = code;
        }
      }
      before = year;
    }
    const auto predictor = static_cast<Predictor>(
        std::min_element(std::begin(bits), std::end(bits)) - std::begin(bits));

    planes_.resize(2 * n);
    uint8_t* lows = planes_.data();
    uint8_t* highs = lows + n;
    // Code i of the chunk is chunk[i]; the same cell's a year before is codes_[i].
    const uint16_t* chunk = codes_.data() + rows;
    const auto put = [&](std::size_t i, uint16_t predicted) {
      const uint16_t value = folded(chunk[i], predicted);
      lows[i] = static_cast<uint8_t>(value);
      highs[i] = static_cast<uint8_t>(value >> 8);
    };
    if (predictor == Predictor::PREVIOUS_YEAR) {
      for (std::size_t i = 0; i < n; ++i) put(i, codes_[i]);
    } else if (predictor == Predictor::PREVIOUS_CELL) {
      for (std::size_t i = 0; i < n; i += rows) {
        put(i, centre);
        for (std::size_t r = 1; r < rows; ++r) put(i + r, chunk[i + r - 1]);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) put(i, centre);
    }
    return {predictor, compress(lows, n, low), compress(highs, n, high)};
  }

 private:
  std::size_t compress(const uint8_t* bytes, std::size_t size, uint8_t* out) {
    const std::size_t made =
        libdeflate_zlib_compress(compressor_, bytes, size, out, planeBound(size));
    if (made == 0) throw std::logic_error("the compressed values outgrew their bound");
    return made;
  }

  libdeflate_compressor* compressor_;
  std::vector<uint16_t> codes_;
  std::vector<uint8_t> planes_;
};

// The table's chunks coded at `coding`; with a `share` above 1, only the first 1/share of each
// chunk's positions (at least one), as a sample of the whole.
Quantised compressed(const ExtractTable& table, const Coding& coding, int64_t present, int threads,
                     int share) {
  Quantised result;
  result.baseThousandths = coding.base;
  result.stepThousandths = coding.step;
  result.codeCount = coding.codeCount;
  result.centreCode = coding.centre;
  result.presentCount = present;
  const int rows = table.rowCount;
  const int years = table.yearCount;
  if (rows == 0 || years == 0) return result;
  const int span = static_cast<int>(std::clamp<int64_t>(CHUNK_VALUES / rows, 1, years));
  const auto count = static_cast<std::size_t>((years + span - 1) / span);
  // Each chunk's planes are compressed into room of their own in one buffer, then moved up
  // against each other, in order: no text is copied but once.
  const auto positionsOf = [&](std::size_t c) {
    const int first = static_cast<int>(c) * span;
    const int positions = std::min(span, years - first);
    return share > 1 ? std::max(1, positions / share) : positions;
  };
  std::vector<std::size_t> room(count + 1, 0);
  for (std::size_t c = 0; c < count; ++c) {
    room[c + 1] = room[c] + 2 * planeBound(static_cast<std::size_t>(rows) *
                                           static_cast<std::size_t>(positionsOf(c)));
  }
  const std::unique_ptr<uint8_t[]> all(new uint8_t[room[count]]);  // written before it is read
  result.chunks.resize(count);
  runInParts(count, threads, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
    ChunkCoder coder;
    for (std::size_t c = begin; c < end; ++c) {
      const int positions = positionsOf(c);
      uint8_t* low = all.get() + room[c];
      const auto coded = coder.code(
          table, coding, static_cast<int>(c) * span, positions, low,
          low + planeBound(static_cast<std::size_t>(rows) * static_cast<std::size_t>(positions)));
      result.chunks[c] = {static_cast<int>(c) * span, positions, coded.predictor,
                          static_cast<int64_t>(coded.lowBytes),
                          static_cast<int64_t>(coded.highBytes)};
    }
  });
  std::size_t total = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const ValueChunk& chunk = result.chunks[c];
    const auto lowBytes = static_cast<std::size_t>(chunk.lowBytes);
    const auto highBytes = static_cast<std::size_t>(chunk.highBytes);
    const std::size_t high = room[c] + (room[c + 1] - room[c]) / 2;
    std::memmove(all.get() + total, all.get() + room[c], lowBytes);
    std::memmove(all.get() + total + lowBytes, all.get() + high, highBytes);
    total += lowBytes + highBytes;
  }
  result.base64 = base64(all.get(), total, threads);
  return result;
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

// The share of each chunk's positions in a sample: about a sixteenth of the work of coding them
// all, from every part of the table (the years of many missing values too).
constexpr int SAMPLE_SHARE = 16;

// Characters the values of the whole table take at `coding`, as the sample's size scaled up to
// the table's years with a margin of 2%; 0 for a table of fewer values than SAMPLE_SHARE
// chunks, which is coded whole at little more cost.
int64_t estimatedCharacters(const ExtractTable& table, const Coding& coding, int threads) {
  if (table.rowCount == 0 ||
      int64_t{table.yearCount} * table.rowCount < CHUNK_VALUES * SAMPLE_SHARE) {
    return 0;
  }
  const Quantised sample = compressed(table, coding, 0, threads, SAMPLE_SHARE);
  int64_t bytes = 0;
  int64_t positions = 0;
  for (const ValueChunk& chunk : sample.chunks) {
    bytes += chunk.lowBytes + chunk.highBytes;
    positions += chunk.positions;
  }
  const double scaled =
      static_cast<double>(bytes) * table.yearCount / static_cast<double>(positions);
  return static_cast<int64_t>(scaled * 1.02 / 3 * 4);
}

Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room) {
  const Spread spread = spreadOf(table, threads);
  for (int64_t scale = 1;; scale *= 10) {
    for (const int64_t mantissa : {1, 2, 5}) {
      const Coding coding(spread, mantissa * scale);
      if (coding.codeCount > CODE_LIMIT) continue;
      // Past a step as wide as the spread every value has one of two codes: no coarser step
      // is smaller.
      const bool last = coding.step > spread.high - spread.low;
      // On a large table, a sample of the chunks tells a step that will not fit, at a fraction
      // of the cost of coding them all.
      if (!last) {
        const int64_t estimate = estimatedCharacters(table, coding, threads);
        if (estimate > 0 && estimate > room(Quantised{})) continue;
      }
      Quantised result = compressed(table, coding, spread.present, threads, 1);
      if (last || static_cast<int64_t>(result.base64.size()) <= room(result)) return result;
    }
  }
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
