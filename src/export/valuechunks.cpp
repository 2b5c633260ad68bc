#include "export/valuechunks.h"

#include <algorithm>
#include <bit>

#include "export/literaldeflate.h"

namespace gridharvest::runexport {

namespace {

// Year positions whose values are fetched ahead of their gathering, and the bytes a fetch brings.
constexpr std::size_t YEARS_AHEAD = 8;
constexpr std::size_t CACHE_LINE = 64;

}  // namespace

std::size_t chunkCellsFor(std::size_t cellCount, std::size_t yearCount) {
  return std::clamp<std::size_t>(CHUNK_BYTES / sizeof(float) / std::max<std::size_t>(yearCount, 1),
                                 1, std::max<std::size_t>(cellCount, 1));
}

ChunkDeflater::ChunkDeflater(std::size_t chunkCells, std::size_t yearCount)
    : chunkCells_(chunkCells),
      yearCount_(yearCount),
      shuffled_(chunkCells * yearCount * sizeof(float)) {}

void ChunkDeflater::shuffle(const ExtractTable& table, std::size_t firstCell) {
  const std::size_t valueCount = chunkCells_ * yearCount_;
  const auto tableCells = static_cast<std::size_t>(table.rowCount);
  const std::size_t cells =
      firstCell < tableCells ? std::min(chunkCells_, tableCells - firstCell) : 0;
  uint8_t* const lines[4] = {shuffled_.data(), shuffled_.data() + valueCount,
                             shuffled_.data() + 2 * valueCount, shuffled_.data() + 3 * valueCount};
  // Value j of the chunk (cell j / years, year position j % years) has its byte b at
  // lines[b][j], the lowest byte first whatever the machine's byte order.
  auto put = [&lines](std::size_t j, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    lines[0][j] = static_cast<uint8_t>(bits);
    lines[1][j] = static_cast<uint8_t>(bits >> 8);
    lines[2][j] = static_cast<uint8_t>(bits >> 16);
    lines[3][j] = static_cast<uint8_t>(bits >> 24);
  };
  // Year position by year position, as the table lies: the chunk's cells of one year are
  // neighbours there, and the four byte lines of each cell stay in the cache from one year to
  // the next. Each year position lies pages away from the last, where the processor does not
  // fetch ahead by itself: the values a few year positions on are asked for in advance.
  for (std::size_t k = 0; k < yearCount_; ++k) {
    if (k + YEARS_AHEAD < yearCount_) {
      const float* ahead = table.yearRows(static_cast<int>(k + YEARS_AHEAD) + 1) + firstCell;
      for (std::size_t c = 0; c < cells; c += CACHE_LINE / sizeof(float)) {
        __builtin_prefetch(ahead + c);
      }
    }
    const float* rows = table.yearRows(static_cast<int>(k) + 1) + firstCell;
    for (std::size_t c = 0; c < cells; ++c) {
      put(c * yearCount_ + k, isPresent(rows[c]) ? rows[c] : MISSING_VALUE);
    }
  }
  for (std::size_t j = cells * yearCount_; j < valueCount; ++j) put(j, MISSING_VALUE);
}

std::size_t ChunkDeflater::deflate(const ExtractTable& table, std::size_t firstCell,
                                   std::vector<uint8_t>& stream) {
  shuffle(table, firstCell);
  // The byte lines differ: the sign and exponent bytes take few values, the low bytes of the
  // significands are near noise. A code for each line fits each; repeated strings are too few
  // in such values to pay for the search (see README).
  const std::size_t lineLength = chunkCells_ * yearCount_;
  const std::size_t room = deflateLiteralsBound(shuffled_.size(), lineLength);
  if (stream.size() < room) stream.resize(room);
  return deflateLiterals(shuffled_.data(), shuffled_.size(), lineLength, stream.data());
}

}  // namespace gridharvest::runexport
