#include "view/pagedata.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "companion/huffman.h"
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
// chunks a thread on a large table, large enough that a chunk's code table costs nothing and
// its statistics are those of its years.
constexpr int64_t CHUNK_VALUES = int64_t{1} << 20;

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

// A folded difference's symbol (see VALUE_SYMBOLS), and the bits that follow it.
constexpr uint32_t DIRECT_SYMBOLS = 16;
int symbolOf(uint32_t difference) {
  if (difference < DIRECT_SYMBOLS) return static_cast<int>(difference);
  const auto width = static_cast<int>(std::bit_width(difference));
  return static_cast<int>(DIRECT_SYMBOLS) + (width - 5) * 8 +
         static_cast<int>((difference >> (width - 4)) & 7);
}
int extraBitsOf(int symbol) {
  return symbol < static_cast<int>(DIRECT_SYMBOLS)
             ? 0
             : (symbol - static_cast<int>(DIRECT_SYMBOLS)) / 8 + 1;
}

// Zero bytes after a chunk's bits: the page's decoder reads up to four bytes ahead of the bits
// it takes, and never past its chunk.
constexpr int64_t READ_AHEAD = 4;

// A chunk's bytes with `bits` of code: the bits, the read-ahead, up to a multiple of 3.
int64_t paddedBytes(uint64_t bits) {
  const auto bytes = static_cast<int64_t>((bits + 7) / 8) + READ_AHEAD;
  return (bytes + 2) / 3 * 3;
}

// One thread's buffers, made once and used for each of its chunks.
class ChunkCoder {
 public:
  // The chunk's positions [first, first + count) (from 0) told from their best prediction: the
  // folded differences are written to `differences` (rows * count of them) and the chunk's
  // predictor, code lengths and size are set in `chunk`.
  void measure(const ExtractTable& table, const Coding& coding, int first, int count,
               uint16_t* differences, ValueChunk& chunk) {
    const auto rows = static_cast<std::size_t>(table.rowCount);
    const std::size_t n = rows * static_cast<std::size_t>(count);
    const uint16_t centre = coding.centre;
    // The centre as the codes of a year before the chunk (each chunk is decoded on its own,
    // so that the page can show a year before it has decoded the others), then the chunk's;
    // meanwhile the significant bits of each predictor's differences in all (on every
    // COSTED_YEARS-th position), which are close enough to the coded size to choose by, at a
    // fraction of the cost of coding each.
    codes_.resize(n + rows);
    uint16_t* before = codes_.data();
    std::fill_n(before, rows, centre);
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

    // Code i of the chunk is codes[i]; the same cell's a year before is codes_[i] (the centre
    // in the chunk's first year). Two counts of the symbols, taken in turn, so that a run of
    // one symbol does not wait on itself.
    const uint16_t* codes = codes_.data() + rows;
    uint32_t counts[2][VALUE_SYMBOLS] = {};
    const auto put = [&](std::size_t i, uint16_t predicted) {
      const uint16_t difference = folded(codes[i], predicted);
      differences[i] = difference;
      ++counts[i & 1][symbolOf(difference)];
    };
    if (predictor == Predictor::PREVIOUS_YEAR) {
      for (std::size_t i = 0; i < n; ++i) put(i, codes_[i]);
    } else if (predictor == Predictor::PREVIOUS_CELL) {
      for (std::size_t i = 0; i < n; i += rows) {
        put(i, centre);
        for (std::size_t r = 1; r < rows; ++r) put(i + r, codes[i + r - 1]);
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) put(i, centre);
    }
    uint32_t frequencies[VALUE_SYMBOLS];
    for (int s = 0; s < VALUE_SYMBOLS; ++s) frequencies[s] = counts[0][s] + counts[1][s];
    companion::huffmanLengths(frequencies, VALUE_SYMBOLS, VALUE_CODE_LONGEST, chunk.lengths.data());
    uint64_t total = 0;
    for (int s = 0; s < VALUE_SYMBOLS; ++s) {
      total += uint64_t{frequencies[s]} *
               static_cast<uint64_t>(chunk.lengths[static_cast<std::size_t>(s)] + extraBitsOf(s));
    }
    chunk.firstPosition = first;
    chunk.positions = count;
    chunk.predictor = predictor;
    chunk.bytes = paddedBytes(total);
  }

  // The chunk's `n` folded differences coded with its lengths, as base64 at `text`.
  void write(const ValueChunk& chunk, const uint16_t* folded, std::size_t n, char* text) {
    uint16_t codes[VALUE_SYMBOLS] = {};
    companion::canonicalCodes(chunk.lengths.data(), VALUE_SYMBOLS, codes);
    // Per symbol: its code and its length, the length with the bits after it, and the lowest
    // difference it stands for (those bits are the difference less this).
    struct Entry {
      uint32_t code;
      uint32_t codeLength;
      uint32_t length;
      uint32_t base;
    };
    Entry entries[VALUE_SYMBOLS];
    for (int s = 0; s < VALUE_SYMBOLS; ++s) {
      const auto extra = static_cast<uint32_t>(extraBitsOf(s));
      const uint32_t length = chunk.lengths[static_cast<std::size_t>(s)];
      const uint32_t base =
          s < static_cast<int>(DIRECT_SYMBOLS)
              ? static_cast<uint32_t>(s)
              : (8 + static_cast<uint32_t>((s - static_cast<int>(DIRECT_SYMBOLS)) & 7)) << extra;
      entries[s] = {codes[s], length, length + extra, base};
    }
    bytes_.resize(static_cast<std::size_t>(chunk.bytes));
    uint8_t* out = bytes_.data();
    // Bits least significant first; at most 24 a difference, so that 32 pending bits and one
    // difference never pass 64.
    uint64_t pending = 0;
    uint32_t count = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const uint32_t difference = folded[i];
      const Entry& entry = entries[symbolOf(difference)];
      pending |= (uint64_t{entry.code} | uint64_t{difference - entry.base} << entry.codeLength)
                 << count;
      count += entry.length;
      if (count >= 32) {
        const auto word = static_cast<uint32_t>(pending);
        out[0] = static_cast<uint8_t>(word);
        out[1] = static_cast<uint8_t>(word >> 8);
        out[2] = static_cast<uint8_t>(word >> 16);
        out[3] = static_cast<uint8_t>(word >> 24);
        out += 4;
        pending >>= 32;
        count -= 32;
      }
    }
    for (; count > 0; count = count > 8 ? count - 8 : 0) {
      *out++ = static_cast<uint8_t>(pending);
      pending >>= 8;
    }
    const std::size_t written = static_cast<std::size_t>(out - bytes_.data());
    if (written + READ_AHEAD > bytes_.size()) {
      throw std::logic_error("the coded values outgrew their measure");
    }
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(written), bytes_.end(), uint8_t{0});
    base64(bytes_.data(), bytes_.size(), text);
  }

 private:
  std::vector<uint16_t> codes_;
  std::vector<uint8_t> bytes_;
};

// The spans of the table's chunks: whole year positions, the same for any thread count.
int chunkSpan(const ExtractTable& table) {
  return static_cast<int>(
      std::clamp<int64_t>(CHUNK_VALUES / std::max(table.rowCount, 1), 1, table.yearCount));
}

// The table's chunks told from their predictions at `coding` and measured (their differences in
// `folded`, laid out as the table's values).
Quantised measured(const ExtractTable& table, const Coding& coding, int64_t present, int threads,
                   uint16_t* folded) {
  Quantised result;
  result.baseThousandths = coding.base;
  result.stepThousandths = coding.step;
  result.codeCount = coding.codeCount;
  result.centreCode = coding.centre;
  result.presentCount = present;
  const int rows = table.rowCount;
  const int years = table.yearCount;
  if (rows == 0 || years == 0) return result;
  const int span = chunkSpan(table);
  const auto count = static_cast<std::size_t>((years + span - 1) / span);
  result.chunks.resize(count);
  runInParts(count, threads, 1, [&](std::size_t, std::size_t begin, std::size_t end) {
    ChunkCoder coder;
    for (std::size_t c = begin; c < end; ++c) {
      const int first = static_cast<int>(c) * span;
      const int positions = std::min(span, years - first);
      coder.measure(table, coding, first, positions,
                    folded + static_cast<std::size_t>(first) * static_cast<std::size_t>(rows),
                    result.chunks[c]);
    }
  });
  for (const ValueChunk& chunk : result.chunks) result.characters += chunk.bytes / 3 * 4;
  return result;
}

// The measured chunks written as base64, each thread writing its chunks' text in place.
void written(const ExtractTable& table, Quantised& values, const uint16_t* folded, int threads) {
  const auto rows = static_cast<std::size_t>(table.rowCount);
  std::vector<std::size_t> at(values.chunks.size() + 1, 0);
  for (std::size_t c = 0; c < values.chunks.size(); ++c) {
    at[c + 1] = at[c] + static_cast<std::size_t>(values.chunks[c].bytes / 3 * 4);
  }
  // Asked for whole and at once: tens of megabytes written page by page cost more in faults
  // than in coding.
  values.text = ZeroedMapping(at.back(), PageSize::Large);
  values.text.populate();
  char* text = static_cast<char*>(values.text.data());
  runInParts(values.chunks.size(), threads, 1,
             [&](std::size_t, std::size_t begin, std::size_t end) {
               ChunkCoder coder;
               for (std::size_t c = begin; c < end; ++c) {
                 const ValueChunk& chunk = values.chunks[c];
                 coder.write(chunk, folded + static_cast<std::size_t>(chunk.firstPosition) * rows,
                             static_cast<std::size_t>(chunk.positions) * rows, text + at[c]);
               }
             });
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

Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room) {
  const Spread spread = spreadOf(table, threads);
  // A step's differences, in the table's order; asked for whole, as the text.
  ZeroedMapping differences(sizeof(uint16_t) * static_cast<std::size_t>(table.rowCount) *
                                static_cast<std::size_t>(table.yearCount),
                            PageSize::Large);
  differences.populate();
  auto* folded = static_cast<uint16_t*>(differences.data());
  for (int64_t scale = 1;; scale *= 10) {
    for (const int64_t mantissa : {1, 2, 5}) {
      const Coding coding(spread, mantissa * scale);
      if (coding.codeCount > CODE_LIMIT) continue;
      // Past a step as wide as the spread every value has one of two codes: no coarser step
      // is smaller.
      const bool last = coding.step > spread.high - spread.low;
      Quantised result = measured(table, coding, spread.present, threads, folded);
      if (last || result.characters <= room(result)) {
        written(table, result, folded, threads);
        return result;
      }
    }
  }
}

void base64(const uint8_t* bytes, std::size_t size, char* out) {
  static constexpr char DIGITS[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t whole = size / 3;
  for (std::size_t t = 0; t < whole; ++t) {
    const uint32_t word =
        uint32_t{bytes[t * 3]} << 16 | uint32_t{bytes[t * 3 + 1]} << 8 | uint32_t{bytes[t * 3 + 2]};
    *out++ = DIGITS[word >> 18];
    *out++ = DIGITS[(word >> 12) & 63];
    *out++ = DIGITS[(word >> 6) & 63];
    *out++ = DIGITS[word & 63];
  }
  const std::size_t rest = size - whole * 3;
  if (rest > 0) {
    const uint32_t word =
        uint32_t{bytes[whole * 3]} << 16 | (rest == 2 ? uint32_t{bytes[whole * 3 + 1]} << 8 : 0);
    out[0] = DIGITS[word >> 18];
    out[1] = DIGITS[(word >> 12) & 63];
    out[2] = rest == 2 ? DIGITS[(word >> 6) & 63] : '=';
    out[3] = '=';
  }
}

}  // namespace gridharvest::view
