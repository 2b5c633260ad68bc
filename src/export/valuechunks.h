/// The cells' series as the netCDF file stores them: chunks of whole series, each made of a batch
/// of the table's rows, its bytes shuffled and deflated into a zlib stream, what the library's
/// shuffle and deflate filters read back. Does not open or write any file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runformats/extracttable.h"

namespace gridharvest::runexport {

/// The values' chunks hold every year of about this many bytes' worth of cells: a chunk is
/// compressed whole, and a cell's series is read in one piece.
inline constexpr std::size_t CHUNK_BYTES = 1 << 20;

/// The cells in one chunk of a table of `cellCount` cells and `yearCount` years: as many whole
/// series as CHUNK_BYTES holds, at least 1 and at most the table's cells (1 for an empty table).
std::size_t chunkCellsFor(std::size_t cellCount, std::size_t yearCount);

/// Makes the stored form of one chunk after another; one per thread, since each holds the
/// chunk's buffer.
class ChunkDeflater {
 public:
  /// `chunkCells` cells of `yearCount` years a chunk.
  ChunkDeflater(std::size_t chunkCells, std::size_t yearCount);

  /// The stored form of the chunk of `batch`'s rows (at most the chunk's cells): the values of
  /// its cells, cell after cell, each a whole series in the table's year order, every value
  /// that is not present as MISSING_VALUE, and the chunk's cells past the batch's (in the
  /// table's last chunk) all MISSING_VALUE; as little-endian floats, shuffled (every value's
  /// lowest byte, then every value's second byte, ...) and in zlib's format, each of the four
  /// byte lines a block with a Huffman code of its own. Put at the start of `stream` (made large
  /// enough for any chunk); returns its length.
  std::size_t deflate(const RowBatch& batch, std::vector<uint8_t>& stream);

 private:
  void shuffle(const RowBatch& batch);

  std::size_t chunkCells_;
  std::size_t yearCount_;
  std::vector<uint8_t> shuffled_;
};

}  // namespace gridharvest::runexport
