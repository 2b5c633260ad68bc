#include "tables/matrixstore.h"

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/mapping.h"
#include "platform/threads.h"

#if defined(__SSE2__) && !defined(GRIDHARVEST_PORTABLE)
#define GRIDHARVEST_SSE2_TRANSPOSE 1
#include <xmmintrin.h>
#endif

#if defined(MADV_POPULATE_WRITE) && !defined(GRIDHARVEST_PORTABLE)
#define GRIDHARVEST_POPULATE_PAGES 1
#endif

namespace gridharvest {

void populateSeries([[maybe_unused]] ValueMatrix& matrix, [[maybe_unused]] int cellCount,
                    [[maybe_unused]] int firstRecord, [[maybe_unused]] int lastRecord) {
#ifdef GRIDHARVEST_POPULATE_PAGES
  if (firstRecord > lastRecord) return;
  const std::uintptr_t page = pageBytes();
  for (int cell = 1; cell <= cellCount; ++cell) {
    const auto first = reinterpret_cast<std::uintptr_t>(&matrix.at(firstRecord, cell));
    const auto last = reinterpret_cast<std::uintptr_t>(&matrix.at(lastRecord, cell) + 1);
    // The page holding earlier records of the series is present already: only the pages that
    // begin inside the run are fresh, except at the start of the series. A run within one present
    // page then costs no call at all.
    const std::uintptr_t from =
        firstRecord == 1 ? first & ~(page - 1) : (first + page - 1) & ~(page - 1);
    const std::uintptr_t to = (last + page - 1) & ~(page - 1);
    // Pages already present are left as they are.
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
#endif
}

void populateSlots([[maybe_unused]] ValueMatrix& matrix, [[maybe_unused]] std::size_t first,
                   [[maybe_unused]] std::size_t last, [[maybe_unused]] int threads) {
#ifdef GRIDHARVEST_POPULATE_PAGES
  if (first >= last) return;
  const std::uintptr_t page = pageBytes();
  const auto begin = reinterpret_cast<std::uintptr_t>(matrix.slots + first) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(matrix.slots + last) + page - 1) & ~(page - 1);
  const std::size_t pages = (end - begin) / page;
#ifdef MADV_HUGEPAGE
  // Packed series are written densely from start to end: large pages cost little memory beyond
  // the last one, are zeroed with a fraction of the faults, and keep the transpose's scattered
  // writes inside the address translation cache. A small matrix keeps the small pages, and with
  // them its small footprint.
  constexpr std::uintptr_t HUGE_PAGES_FROM = std::uintptr_t{16} << 20;
  if (end - begin >= HUGE_PAGES_FROM) {
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
#endif
  // Parts of at least 4 MB: a request costs a system call, the zeroing of the pages is the work.
  runInParts(pages, threads, (std::size_t{4} << 20) / page,
             [&](std::size_t, std::size_t from, std::size_t to) {
               madvise(reinterpret_cast<void*>(begin + from * page), (to - from) * page,
                       MADV_POPULATE_WRITE);
             });
#endif
}

void setLeadingDimension(ValueMatrix& matrix, int leading, int records, int cellCount) {
  const auto oldLeading = static_cast<std::size_t>(matrix.leading);
  const auto newLeading = static_cast<std::size_t>(leading);
  matrix.leading = leading;
  if (newLeading == oldLeading || cellCount <= 0) return;
  const auto kept = static_cast<std::size_t>(std::max(records, 0));
  const auto cells = static_cast<std::size_t>(cellCount);
  float* slots = matrix.slots;
  // A series moves towards the end when the matrix widens and towards the start when it
  // narrows: taken in that order, no series is overwritten before it has moved.
  if (newLeading > oldLeading) {
    for (std::size_t cell = cells; cell-- > 1;) {
      std::memmove(slots + newLeading * cell, slots + oldLeading * cell, kept * sizeof(float));
    }
  } else {
    for (std::size_t cell = 1; cell < cells; ++cell) {
      std::memmove(slots + newLeading * cell, slots + oldLeading * cell, kept * sizeof(float));
    }
  }
  // Zero again what lies between the kept values inside the part written before; beyond it the
  // mapping is still untouched and reads zero.
  const std::size_t written = oldLeading * cells;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    const std::size_t from = newLeading * cell + kept;
    const std::size_t to = std::min(newLeading * (cell + 1), written);
    if (from < to) std::fill(slots + from, slots + to, 0.0f);
  }
  if (newLeading * cells < written) std::fill(slots + newLeading * cells, slots + written, 0.0f);
}

RecordBlock::RecordBlock(ValueMatrix& matrix, int cellCount, int records)
    : matrix_(matrix),
      cellCount_(cellCount),
      records_(std::clamp(records, 1, RECORDS)),
      // Rows a whole number of cache lines plus one apart: the rows read together in store()
      // then fall into different cache sets.
      stride_((static_cast<std::size_t>(cellCount) + 15) / 16 * 16 + 16),
      // One buffer per load, like the file buffer of the input: nothing per record.
      values_(new float[static_cast<std::size_t>(records_) * stride_]) {}

void RecordBlock::store(int count, int first) {
  const std::size_t stride = stride_;
  const float* block = values_.get();
  int cell = 1;
#ifdef GRIDHARVEST_SSE2_TRANSPOSE
  // Four cells by four records at a time, turned around in registers.
  // bench/ab_bench.sh run: wall 1.16x less on 2 cores, 1.04x on 15; user 1.06x, 1.07x (2027-01)
  for (; cell + 3 <= cellCount_; cell += 4) {
    float* target[4];
    for (int k = 0; k < 4; ++k) target[k] = matrix_.series(cell + k) + (first - 1);
    const float* source = block + (cell - 1);
    int r = 0;
    for (; r + 4 <= count; r += 4) {
      const float* row = source + static_cast<std::size_t>(r) * stride;
      __m128 a = _mm_loadu_ps(row);
      __m128 b = _mm_loadu_ps(row + stride);
      __m128 c = _mm_loadu_ps(row + 2 * stride);
      __m128 d = _mm_loadu_ps(row + 3 * stride);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      _mm_storeu_ps(target[0] + r, a);
      _mm_storeu_ps(target[1] + r, b);
      _mm_storeu_ps(target[2] + r, c);
      _mm_storeu_ps(target[3] + r, d);
    }
    for (; r < count; ++r) {
      const float* row = source + static_cast<std::size_t>(r) * stride;
      for (int k = 0; k < 4; ++k) target[k][r] = row[k];
    }
  }
#endif
  for (; cell <= cellCount_; ++cell) {
    float* target = matrix_.series(cell) + (first - 1);
    const float* source = block + (cell - 1);
    for (int r = 0; r < count; ++r) target[r] = source[static_cast<std::size_t>(r) * stride];
  }
}

RowBlock::RowBlock(int yearCount)
    : yearCount_(std::max(yearCount, 0)),
      slots_(std::make_unique_for_overwrite<float[]>(static_cast<std::size_t>(yearCount_) * ROWS)) {
}

void RowBlock::clear() {
  std::fill_n(slots_.get(), static_cast<std::size_t>(yearCount_) * ROWS,
              std::bit_cast<float>(UNTOUCHED));
}

void RowBlock::store(ValueMatrix& matrix, int first, int rows) const {
  const float* block = slots_.get();
  for (int position = 1; position <= yearCount_; ++position, block += ROWS) {
    float* column = &matrix.at(first, position);
    for (int row = 0; row < rows; ++row) {
      if (std::bit_cast<uint32_t>(block[row]) != UNTOUCHED) column[row] = block[row];
    }
  }
}

}  // namespace gridharvest
