#include "view/pagedata.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <vector>

#include "companion/companion.h"
#include "companion/huffman.h"
#include "platform/threads.h"
#include "tables/tables.h"
#include "textio/bitparallel.h"

namespace gridharvest::view {

namespace {

// A value in thousandths, rounded half away from zero, bounded so that any spread of values
// stays far inside int64. (A truncating conversion: one instruction, where llround is a call,
// for the 23 million values of a large table.)
int64_t thousandths(float value) {
  const double v = std::clamp(static_cast<double>(value) * 1000.0, -1e15, 1e15);
  return static_cast<int64_t>(v + (v < 0 ? -0.5 : 0.5));
}

// Codes are 16 bits.
constexpr int64_t CODE_LIMIT = int64_t{1} << 16;

// Values in a chunk at most (whole year positions, at least one): small enough that a chunk's
// codes stay in a processor's own cache while it is coded, and that a large table makes many
// chunks a thread (threads that another process slows take fewer), large enough that a chunk's
// code table costs nothing and its statistics are those of its years.
constexpr int64_t CHUNK_VALUES = int64_t{1} << 18;

// Year positions a piece of the spread's work takes.
constexpr std::size_t SPREAD_YEARS = 8;

// The spread of the values present, in thousandths.
struct Spread {
  int64_t low = 0;
  int64_t high = 0;
  int64_t present = 0;
};

// The lowest and highest values present of a piece of the table, as floats (the thousandths
// of a float rise with it), and their count.
struct Part {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  int64_t present = 0;
};

// One year position's `rows` values taken into `part`, one by one.
void spreadOfYear(const float* values, std::size_t rows, Part& part) {
  for (std::size_t r = 0; r < rows; ++r) {
    const float value = values[r];
    if (!isPresentNumber(value)) continue;
    part.low = std::min(part.low, value);
    part.high = std::max(part.high, value);
    ++part.present;
  }
}

#ifdef GRIDHARVEST_AVX2
// The same, eight values at once: the values missing (NaN too) are taken as +inf for the lowest
// and -inf for the highest. Which of -0 and +0 is kept does not matter: both are 0 thousandths.
// bench/ab_bench.sh view, with codeYearAvx2: user time 1.17x less on 2 cores, 1.10x on 15 (2027-01)
[[gnu::target("avx2")]] void spreadOfYearAvx2(const float* values, std::size_t rows, Part& part) {
  const __m256 missing = _mm256_set1_ps(MISSING_VALUE);
  const __m256 above = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  const __m256 below = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
  __m256 low = above;
  __m256 high = below;
  __m256i present = _mm256_setzero_si256();
  std::size_t r = 0;
  for (; r + 8 <= rows; r += 8) {
    const __m256 value = _mm256_loadu_ps(values + r);
    // Ordered: NaN is not counted either.
    const __m256 counted = _mm256_cmp_ps(value, missing, _CMP_NEQ_OQ);
    low = _mm256_min_ps(low, _mm256_blendv_ps(above, value, counted));
    high = _mm256_max_ps(high, _mm256_blendv_ps(below, value, counted));
    present = _mm256_sub_epi32(present, _mm256_castps_si256(counted));  // a lane counted is -1
  }
  float lows[8];
  float highs[8];
  int32_t counts[8];
  _mm256_storeu_ps(lows, low);
  _mm256_storeu_ps(highs, high);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts), present);
  for (int lane = 0; lane < 8; ++lane) {
    part.low = std::min(part.low, lows[lane]);
    part.high = std::max(part.high, highs[lane]);
    part.present += counts[lane];
  }
  spreadOfYear(values + r, rows - r, part);
}
#endif

Spread spreadOf(const ExtractTable& table, int threads) {
  const auto rows = static_cast<std::size_t>(table.rowCount);
  const auto years = static_cast<std::size_t>(table.yearCount);
  // Per thread, then together, turned into thousandths once.
  std::vector<Part> parts(static_cast<std::size_t>(std::max(threads, 1)));
  runEach((years + SPREAD_YEARS - 1) / SPREAD_YEARS, threads,
          [&](std::size_t worker, std::size_t piece) {
            const std::size_t end = std::min(years, (piece + 1) * SPREAD_YEARS);
            for (std::size_t k = piece * SPREAD_YEARS; k < end; ++k) {
              const float* values = table.yearRows(static_cast<int>(k) + 1);
#ifdef GRIDHARVEST_AVX2
              if (bitparallel::hasAvx2()) {
                spreadOfYearAvx2(values, rows, parts[worker]);
                continue;
              }
#endif
              spreadOfYear(values, rows, parts[worker]);
            }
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
// (not from its thousandths, which would add up to half a thousandth to the error). Values
// beyond the stored range take one code below or above every other: the step is set by the
// values within it.
struct Coding {
  int64_t step;
  bool hasBelow;      // values lie below the stored range
  bool hasAbove;      // and above it
  int64_t base;       // a multiple of the step at or below the lowest value's thousandths
  int64_t top;        // the thousandths the highest code stands for
  int64_t span;       // of the values within the stored range, or of its bounds
  int64_t codeCount;  // 0 (missing) to above the code of the highest value
  uint16_t centre;
  double perStep;
  double highest;        // codeCount - 2: the most steps above the base a code stands for
  double lowestScaled;   // what a value's thousandths are held within before they are coded:
  double highestScaled;  // the beyond codes' own thousandths where there are such values

  Coding(const Spread& spread, const StoredRange& stored, int64_t step_)
      : step(step_),
        hasBelow(spread.present > 0 && spread.low < stored.lowest),
        hasAbove(spread.present > 0 && spread.high > stored.highest),
        // A value beyond the range is held at a whole step past its bound, so that its code is
        // one that no value within the range rounds to.
        base(hasBelow ? floorTo(stored.lowest, step) - step : floorTo(spread.low, step)),
        top(hasAbove ? -floorTo(-stored.highest, step) + step : spread.high),
        span((hasAbove ? stored.highest : spread.high) - (hasBelow ? stored.lowest : spread.low)),
        codeCount((top - base) / step + (hasAbove ? 2 : 3)),
        centre(static_cast<uint16_t>(std::min(codeCount / 2, CODE_LIMIT - 1))),
        perStep(1.0 / static_cast<double>(step)),
        highest(static_cast<double>(codeCount - 2)),
        lowestScaled(hasBelow ? static_cast<double>(base) : -1e15),
        highestScaled(hasAbove ? static_cast<double>(top) : 1e15) {}

  // The multiple of `step` at or below `thousandths`.
  static int64_t floorTo(int64_t thousandths, int64_t step) {
    return thousandths >= 0 ? thousandths / step * step
                            : -((-thousandths + step - 1) / step) * step;
  }

  // The codes of the values beyond the stored range; 0 where there are none.
  int64_t belowCode() const { return hasBelow ? 1 : 0; }
  int64_t aboveCode() const { return hasAbove ? codeCount - 1 : 0; }

  // Without branches, so that the compiler codes several values at once: a value that is
  // missing (NaN too) is worked out as 0 and then given code 0.
  uint16_t code(float value) const {
    const bool present = isPresentNumber(value);
    const double scaled =
        within(static_cast<double>(present ? value : 0.0f) * 1000.0, lowestScaled, highestScaled);
    // Steps above the base: at least -0.5, as the lowest value's thousandths are rounded from
    // it and the base lies at or below them; rounded half up, and at most the highest code's.
    const double above = within((scaled - static_cast<double>(base)) * perStep + 0.5, 0.0, highest);
    return present ? static_cast<uint16_t>(static_cast<int32_t>(above) + 1) : uint16_t{0};
  }

  // std::clamp for numbers (no NaN), as the processor's minimum and maximum take it.
  static double within(double x, double low, double high) {
    const double above = x < low ? low : x;
    return above > high ? high : above;
  }
};

// The codes of one year position's `rows` values.
void codeYear(const Coding& coding, const float* values, std::size_t rows, uint16_t* codes) {
  for (std::size_t r = 0; r < rows; ++r) codes[r] = coding.code(values[r]);
}

#ifdef GRIDHARVEST_AVX2
// Coding's figures, four to a vector.
struct CodingVectors {
  __m256d thousand, lowest, highest, base, perStep, half, zero, top;
};

// Coding::code on four values present, as 32-bit integers: the same operations on the same
// doubles.
[[gnu::target("avx2")]] inline __m128i codesOfFour(__m128 value, const CodingVectors& v) {
  __m256d scaled = _mm256_mul_pd(_mm256_cvtps_pd(value), v.thousand);
  scaled = _mm256_min_pd(_mm256_max_pd(scaled, v.lowest), v.highest);
  __m256d above = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(scaled, v.base), v.perStep), v.half);
  above = _mm256_min_pd(_mm256_max_pd(above, v.zero), v.top);
  return _mm_add_epi32(_mm256_cvttpd_epi32(above), _mm_set1_epi32(1));
}

// codeYear eight values at once.
// bench/ab_bench.sh view, with spreadOfYearAvx2: user 1.17x less on 2 cores, 1.10x on 15 (2027-01)
[[gnu::target("avx2")]] void codeYearAvx2(const Coding& coding, const float* values,
                                          std::size_t rows, uint16_t* codes) {
  const CodingVectors v{_mm256_set1_pd(1000.0),
                        _mm256_set1_pd(coding.lowestScaled),
                        _mm256_set1_pd(coding.highestScaled),
                        _mm256_set1_pd(static_cast<double>(coding.base)),
                        _mm256_set1_pd(coding.perStep),
                        _mm256_set1_pd(0.5),
                        _mm256_setzero_pd(),
                        _mm256_set1_pd(coding.highest)};
  const __m256 missing = _mm256_set1_ps(MISSING_VALUE);
  std::size_t r = 0;
  for (; r + 8 <= rows; r += 8) {
    __m256 value = _mm256_loadu_ps(values + r);
    // Ordered: NaN is not present either.
    const __m256 present = _mm256_cmp_ps(value, missing, _CMP_NEQ_OQ);
    value = _mm256_and_ps(value, present);  // a value missing taken as 0, then given code 0
    const __m128i code = _mm_packus_epi32(codesOfFour(_mm256_castps256_ps128(value), v),
                                          codesOfFour(_mm256_extractf128_ps(value, 1), v));
    const __m256i mask = _mm256_castps_si256(present);
    const __m128i kept =
        _mm_packs_epi32(_mm256_castsi256_si128(mask), _mm256_extracti128_si256(mask, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + r), _mm_and_si128(code, kept));
  }
  codeYear(coding, values + r, rows - r, codes + r);
}
#endif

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
// The differences below 2^DIRECT_WIDTH, whose whole code words the coder looks up.
constexpr int DIRECT_WIDTH = 14;
constexpr uint32_t LOOKED_UP = uint32_t{1} << DIRECT_WIDTH;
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

// The eight bytes of `bits` at `out`, least significant first.
void storeLittleEndian(uint8_t* out, uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &bits, sizeof bits);
  } else {
    for (int b = 0; b < 8; ++b) out[b] = static_cast<uint8_t>(bits >> (8 * b));
  }
}

// One thread's buffers, made once and used for each of its chunks.
class ChunkCoder {
 public:
  // The chunk's positions [first, first + count) (from 0) told from their best prediction and
  // coded: the chunk's predictor, code lengths and size are set in `chunk`, its text made at
  // `text`, where it takes the room it asks of `room` (given its characters). The codes are
  // made once and kept in this thread's cache for the counting and the coding, which tell the
  // differences from them afresh.
  template <class Room>
  void code(const ExtractTable& table, const Coding& coding, int first, int count,
            ValueChunk& chunk, const char*& text, Room&& room) {
    rows_ = static_cast<std::size_t>(table.rowCount);
    years_ = static_cast<std::size_t>(count);
    centre_ = coding.centre;
    const Predictor predictor = codesOf(table, coding, first);
    // Two counts of the symbols, taken in turn, so that a run of one symbol does not wait on
    // itself.
    uint32_t counts[2][VALUE_SYMBOLS] = {};
    for (std::size_t k = 0; k < years_; ++k) {
      const uint16_t* year = differencesOf(predictor, k);
      std::size_t r = 0;
      for (; r + 1 < rows_; r += 2) {
        ++counts[0][symbolOf(year[r])];
        ++counts[1][symbolOf(year[r + 1])];
      }
      if (r < rows_) ++counts[0][symbolOf(year[r])];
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
    write(chunk);
    char* at = room(static_cast<std::size_t>(chunk.bytes / 3 * 4));
    base64(bytes_.data(), static_cast<std::size_t>(chunk.bytes), at);
    text = at;
  }

 private:
  // The chunk's codes in codes_, after a year of the centre before them (each chunk is decoded
  // on its own, so that the page can show a year before it has decoded the others), and the
  // predictor whose differences have the fewest significant bits on every COSTED_YEARS-th
  // position: close enough to the coded size to choose by, at a fraction of the cost of coding
  // with each.
  Predictor codesOf(const ExtractTable& table, const Coding& coding, int first) {
    codes_.resize(rows_ * (years_ + 1));
    year_.resize(rows_);
    uint16_t* before = codes_.data();
    std::fill_n(before, rows_, centre_);
    uint64_t bits[3] = {0, 0, 0};
    for (std::size_t k = 0; k < years_; ++k) {
      const float* values = table.yearRows(first + static_cast<int>(k) + 1);
      uint16_t* year = before + rows_;
#ifdef GRIDHARVEST_AVX2
      if (bitparallel::hasAvx2()) {
        codeYearAvx2(coding, values, rows_, year);
      } else {
        codeYear(coding, values, rows_, year);
      }
#else
      codeYear(coding, values, rows_, year);
#endif
      if (k % COSTED_YEARS == 0) {
        uint16_t left = centre_;
        for (std::size_t r = 0; r < rows_; ++r) {
          const uint16_t code = year[r];
          bits[0] += static_cast<uint64_t>(std::bit_width(folded(code, centre_)));
          bits[1] += static_cast<uint64_t>(std::bit_width(folded(code, before[r])));
          bits[2] += static_cast<uint64_t>(std::bit_width(folded(code, left)));
          left = code;
        }
      }
      before = year;
    }
    return static_cast<Predictor>(std::min_element(std::begin(bits), std::end(bits)) -
                                  std::begin(bits));
  }

  // The folded differences of the chunk's year position k (from 0), in year_.
  const uint16_t* differencesOf(Predictor predictor, std::size_t k) {
    const uint16_t* codes = codes_.data() + rows_ * (k + 1);
    uint16_t* out = year_.data();
    if (predictor == Predictor::PREVIOUS_YEAR) {
      const uint16_t* before = codes - rows_;
      for (std::size_t r = 0; r < rows_; ++r) out[r] = folded(codes[r], before[r]);
    } else if (predictor == Predictor::PREVIOUS_CELL) {
      out[0] = folded(codes[0], centre_);
      for (std::size_t r = 1; r < rows_; ++r) out[r] = folded(codes[r], codes[r - 1]);
    } else {
      for (std::size_t r = 0; r < rows_; ++r) out[r] = folded(codes[r], centre_);
    }
    return out;
  }

  // The chunk's differences coded with its lengths into bytes_.
  void write(const ValueChunk& chunk) {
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
    // Per difference below LOOKED_UP, all its bits at once: its symbol's code and then its own
    // bits above 5 bits of their count (at most 12 + DIRECT_WIDTH - 4 bits in all).
    // bench/ab_bench.sh view: user time 1.15x less on 2 cores, 1.16x on 15 (2027-01)
    words_.resize(LOOKED_UP);
    for (uint32_t d = 0; d < LOOKED_UP; ++d) {
      const Entry& entry = entries[symbolOf(d)];
      words_[d] = (entry.code | (d - entry.base) << entry.codeLength) << 5 | entry.length;
    }
    // Room for the longest coding of the chunk and one store beyond, whatever it measured.
    const std::size_t n = rows_ * years_;
    bytes_.resize(std::max(n * 3, static_cast<std::size_t>(chunk.bytes)) + 8);
    uint8_t* out = bytes_.data();
    // Bits least significant first. Eight bytes are stored after each difference, the whole
    // bytes among them passed: fewer than 8 bits wait, and a difference adds at most 24 bits (27
    // looked up), so what is stored never passes 64 bits; and a store at every difference
    // costs less than the branch that a store at every fourth byte takes.
    uint64_t pending = 0;
    uint32_t count = 0;
    const uint32_t* words = words_.data();
    // In locals: the bytes written might otherwise be taken to change the members.
    const std::size_t rows = rows_;
    const std::size_t years = years_;
    for (std::size_t k = 0; k < years; ++k) {
      const uint16_t* year = differencesOf(chunk.predictor, k);
      for (std::size_t r = 0; r < rows; ++r) {
        const uint32_t difference = year[r];
        if (difference < LOOKED_UP) {
          const uint32_t word = words[difference];
          pending |= uint64_t{word >> 5} << count;
          count += word & 31;
        } else {
          const Entry& entry = entries[symbolOf(difference)];
          pending |= (uint64_t{entry.code} | uint64_t{difference - entry.base} << entry.codeLength)
                     << count;
          count += entry.length;
        }
        storeLittleEndian(out, pending);
        const uint32_t whole = count >> 3;
        out += whole;
        pending >>= whole * 8;
        count &= 7;
      }
    }
    storeLittleEndian(out, pending);
    const auto written = static_cast<std::size_t>(out - bytes_.data()) + (count > 0 ? 1 : 0);
    if (written + READ_AHEAD > static_cast<std::size_t>(chunk.bytes)) {
      throw std::logic_error("the coded values outgrew their measure");
    }
    // The padding: zero bytes to the chunk's end.
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(written),
              bytes_.begin() + static_cast<std::ptrdiff_t>(chunk.bytes), uint8_t{0});
  }

  std::size_t rows_ = 0;
  std::size_t years_ = 0;
  uint16_t centre_ = 0;
  std::vector<uint16_t> codes_;
  std::vector<uint16_t> year_;
  std::vector<uint32_t> words_;
  std::vector<uint8_t> bytes_;
};

// The spans of the table's chunks: whole year positions, the same for any thread count.
int chunkSpan(const ExtractTable& table) {
  return static_cast<int>(
      std::clamp<int64_t>(CHUNK_VALUES / std::max(table.rowCount, 1), 1, table.yearCount));
}

// The table's chunks told from their predictions at `coding` and coded, with their texts: the
// size of the page is known only once every chunk is, and as the first step tried is nearly
// always the one taken, the chunks are coded as they are measured, while their codes are at
// hand, instead of being made again.
Quantised measured(const ExtractTable& table, const Coding& coding, int64_t present, int threads) {
  Quantised result;
  result.baseThousandths = coding.base;
  result.stepThousandths = coding.step;
  result.codeCount = coding.codeCount;
  result.centreCode = coding.centre;
  result.belowCode = coding.belowCode();
  result.aboveCode = coding.aboveCode();
  result.presentCount = present;
  const int years = table.yearCount;
  if (table.rowCount == 0 || years == 0) return result;
  const int span = chunkSpan(table);
  const auto count = static_cast<std::size_t>((years + span - 1) / span);
  result.chunks.resize(count);
  result.texts.resize(count);
  // Room for the longest text of every chunk (a difference takes at most 24 bits: 4 characters),
  // taken by each chunk as it is made, so that the texts lie close together and the system's
  // large pages take them in a few faults.
  std::size_t room = 0;
  for (std::size_t c = 0; c < count; ++c) {
    const int positions = std::min(span, years - static_cast<int>(c) * span);
    room += 4 * static_cast<std::size_t>(table.rowCount) * static_cast<std::size_t>(positions) + 8;
  }
  result.textSpace = ZeroedMapping(room, PageSize::Large);
  char* space = static_cast<char*>(result.textSpace.data());
  std::atomic<std::size_t> taken{0};
  const auto take = [&](std::size_t characters) { return space + taken.fetch_add(characters); };
  std::vector<ChunkCoder> coders(static_cast<std::size_t>(std::max(threads, 1)));
  runEach(count, threads, [&](std::size_t worker, std::size_t c) {
    const int first = static_cast<int>(c) * span;
    coders[worker].code(table, coding, first, std::min(span, years - first), result.chunks[c],
                        result.texts[c], take);
  });
  for (const ValueChunk& chunk : result.chunks) result.characters += chunk.bytes / 3 * 4;
  return result;
}

}  // namespace

namespace {

// A coordinate as the shortest text that reads back as it.
std::string formatted(double degrees) {
  char digits[64];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, degrees);
  return std::string(digits, error == std::errc{} ? end : digits);
}

// An axis's coordinates present, sorted, each once: as many as the cells at most, whatever
// the grid's extent or spacing.
std::vector<double> axisOf(const float* coordinates, int count) {
  std::vector<double> axis(coordinates, coordinates + count);
  std::sort(axis.begin(), axis.end());
  axis.erase(std::unique(axis.begin(), axis.end()), axis.end());
  return axis;
}

// Half the tile of each end of an axis, outwards; 0 for an axis of one coordinate.
std::pair<double, double> endHalves(const std::vector<double>& axis) {
  if (axis.size() < 2) return {0, 0};
  return {(axis[1] - axis[0]) / 2, (axis[axis.size() - 1] - axis[axis.size() - 2]) / 2};
}

}  // namespace

GridExtent gridExtent(const ExtractTable& table) {
  if (table.rowCount <= 0) return {-0.25, 0.25, -0.25, 0.25};
  const std::vector<double> longitudes = axisOf(table.longitudes, table.rowCount);
  const std::vector<double> latitudes = axisOf(table.latitudes, table.rowCount);
  auto [west, east] = endHalves(longitudes);
  auto [south, north] = endHalves(latitudes);
  double narrowest = std::numeric_limits<double>::infinity();
  for (const std::vector<double>* axis : {&longitudes, &latitudes}) {
    for (std::size_t i = 1; i < axis->size(); ++i) {
      narrowest = std::min(narrowest, ((*axis)[i] - (*axis)[i - 1]) / 2);
    }
  }
  if (std::isinf(narrowest)) narrowest = 0.25;
  if (longitudes.size() < 2) west = east = narrowest;
  if (latitudes.size() < 2) south = north = narrowest;
  return {longitudes.front() - west, longitudes.back() + east, latitudes.front() - south,
          latitudes.back() + north};
}

void checkCellPositions(const ExtractTable& table, const std::string& path) {
  for (int r = 0; r < table.rowCount; ++r) {
    const float longitude = table.longitudes[r];
    const float latitude = table.latitudes[r];
    const char* wrong = !std::isfinite(longitude)  ? "its longitude is no number"
                        : !std::isfinite(latitude) ? "its latitude is no number"
                        : std::fabs(latitude) > 90 ? "its latitude lies beyond a pole"
                        : std::fabs(longitude) > 360
                            ? "its longitude lies beyond -360 to 360 degrees"
                            : nullptr;
    if (wrong == nullptr) continue;
    // The rows follow the two count lines and the header record.
    companion::refuse(companion::quoted(path) + " line " + companion::integerText(r + 4) +
                      ": the cell cannot be drawn on the map: " + wrong);
  }
}

void checkCompositeCells(const Composite& composite, const ExtractTable& table,
                         const std::string& path) {
  // The tables write positions to four decimals.
  constexpr double NEAR = 5e-5;
  std::vector<std::pair<double, double>> cells;
  cells.reserve(static_cast<std::size_t>(std::max(table.rowCount, 0)));
  for (int r = 0; r < table.rowCount; ++r)
    cells.emplace_back(table.longitudes[r], table.latitudes[r]);
  std::sort(cells.begin(), cells.end());
  for (std::size_t i = 0; i < composite.longitudes.size(); ++i) {
    const double longitude = composite.longitudes[i];
    const double latitude = composite.latitudes[i];
    bool found = false;
    for (auto at = std::lower_bound(cells.begin(), cells.end(), std::pair(longitude - NEAR, -1e9));
         !found && at != cells.end() && at->first <= longitude + NEAR; ++at) {
      found = std::fabs(at->second - latitude) <= NEAR;
    }
    if (found) continue;
    companion::refuse(companion::quoted(path) + " line " +
                      companion::integerText(composite.lines[i]) + ": the cell " +
                      formatted(longitude) + ", " + formatted(latitude) +
                      " is none of the table's cells");
  }
}

Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room) {
  return quantise(table, threads, room, {});
}

Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room,
                   const StoredRange& stored) {
  const Spread spread = spreadOf(table, threads);
  for (int64_t scale = 1;; scale *= 10) {
    for (const int64_t mantissa : {1, 2, 5}) {
      const Coding coding(spread, stored, mantissa * scale);
      if (coding.codeCount > CODE_LIMIT) continue;
      // Past a step as wide as the codes' span every value has one of a few codes: no coarser
      // step is smaller.
      const bool last = coding.step > coding.span;
      Quantised result = measured(table, coding, spread.present, threads);
      result.stored = stored;
      if (last || result.characters <= room(result)) return result;
    }
  }
}

namespace {

constexpr char BASE64_DIGITS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

void base64(const uint8_t* bytes, std::size_t size, char* out) {
  const std::size_t whole = size / 3;
  for (std::size_t t = 0; t < whole; ++t) {
    const uint32_t word =
        uint32_t{bytes[t * 3]} << 16 | uint32_t{bytes[t * 3 + 1]} << 8 | uint32_t{bytes[t * 3 + 2]};
    out[0] = BASE64_DIGITS[word >> 18];
    out[1] = BASE64_DIGITS[(word >> 12) & 63];
    out[2] = BASE64_DIGITS[(word >> 6) & 63];
    out[3] = BASE64_DIGITS[word & 63];
    out += 4;
  }
  const std::size_t rest = size - whole * 3;
  if (rest > 0) {
    const uint32_t word =
        uint32_t{bytes[whole * 3]} << 16 | (rest == 2 ? uint32_t{bytes[whole * 3 + 1]} << 8 : 0);
    out[0] = BASE64_DIGITS[word >> 18];
    out[1] = BASE64_DIGITS[(word >> 12) & 63];
    out[2] = rest == 2 ? BASE64_DIGITS[(word >> 6) & 63] : '=';
    out[3] = '=';
  }
}

}  // namespace gridharvest::view
