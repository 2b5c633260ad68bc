#include "export/valuechunks.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>

namespace gridharvest::runexport {

std::size_t chunkCellsFor(std::size_t cellCount, std::size_t yearCount) {
  return std::clamp<std::size_t>(CHUNK_BYTES / sizeof(float) / std::max<std::size_t>(yearCount, 1),
                                 1, std::max<std::size_t>(cellCount, 1));
}

ChunkDeflater::ChunkDeflater(std::size_t chunkCells, std::size_t yearCount, int level)
    : chunkCells_(chunkCells),
      yearCount_(yearCount),
      compressor_(libdeflate_alloc_compressor(level)),
      shuffled_(chunkCells * yearCount * sizeof(float)) {
  if (compressor_ == nullptr) throw std::bad_alloc();
}

ChunkDeflater::ChunkDeflater(ChunkDeflater&& other) noexcept
    : chunkCells_(other.chunkCells_),
      yearCount_(other.yearCount_),
      compressor_(std::exchange(other.compressor_, nullptr)),
      shuffled_(std::move(other.shuffled_)) {}

ChunkDeflater::~ChunkDeflater() {
  if (compressor_ != nullptr) libdeflate_free_compressor(compressor_);
}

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
  // the next (a chunk's cells times four lines).
  for (std::size_t k = 0; k < yearCount_; ++k) {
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
  // The room is the library's bound for this input, so the stream always fits.
  const std::size_t room = libdeflate_zlib_compress_bound(compressor_, shuffled_.size());
  if (stream.size() < room) stream.resize(room);
  return libdeflate_zlib_compress(compressor_, shuffled_.data(), shuffled_.size(), stream.data(),
                                  stream.size());
}

}  // namespace gridharvest::runexport
