#include "export/valuechunks.h"

#include <algorithm>
#include <bit>

#include "export/literaldeflate.h"

namespace gridharvest::runexport {

std::size_t chunkCellsFor(std::size_t cellCount, std::size_t yearCount) {
  return std::clamp<std::size_t>(CHUNK_BYTES / sizeof(float) / std::max<std::size_t>(yearCount, 1),
                                 1, std::max<std::size_t>(cellCount, 1));
}

ChunkDeflater::ChunkDeflater(std::size_t chunkCells, std::size_t yearCount)
    : chunkCells_(chunkCells),
      yearCount_(yearCount),
      shuffled_(chunkCells * yearCount * sizeof(float)) {}

void ChunkDeflater::shuffle(const RowBatch& batch) {
  const std::size_t valueCount = chunkCells_ * yearCount_;
  const std::size_t cells = std::min(chunkCells_, static_cast<std::size_t>(batch.rows));
  uint8_t* const lines[4] = {shuffled_.data(), shuffled_.data() + valueCount,
                             shuffled_.data() + 2 * valueCount, shuffled_.data() + 3 * valueCount};
  // Value j of the chunk (cell j / years, year position j % years) has its byte b at
  // lines[b][j], the lowest byte first whatever the machine's byte order: the batch holds the
  // values in that order already.
  auto put = [&lines](std::size_t j, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    lines[0][j] = static_cast<uint8_t>(bits);
    lines[1][j] = static_cast<uint8_t>(bits >> 8);
    lines[2][j] = static_cast<uint8_t>(bits >> 16);
    lines[3][j] = static_cast<uint8_t>(bits >> 24);
  };
  const float* values = batch.values.data();
  const std::size_t present = cells * yearCount_;
  for (std::size_t j = 0; j < present; ++j) {
    put(j, isPresent(values[j]) ? values[j] : MISSING_VALUE);
  }
  for (std::size_t j = present; j < valueCount; ++j) put(j, MISSING_VALUE);
}

std::size_t ChunkDeflater::deflate(const RowBatch& batch, std::vector<uint8_t>& stream) {
  shuffle(batch);
  // The byte lines differ: the sign and exponent bytes take few values, the low bytes of the
  // significands are near noise. A code for each line fits each; repeated strings are too few
  // in such values to pay for the search (see README).
  const std::size_t lineLength = chunkCells_ * yearCount_;
  const std::size_t room = deflateLiteralsBound(shuffled_.size(), lineLength);
  if (stream.size() < room) stream.resize(room);
  return deflateLiterals(shuffled_.data(), shuffled_.size(), lineLength, stream.data());
}

}  // namespace gridharvest::runexport
