/// The page's data made from a run's table: the grid spacing of the cells, and the values
/// quantised to a step, predicted and Huffman coded in chunks of years, then written as base64.
/// Everything here is figures; the page text around them is page.cpp's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapping.h"
#include "runformats/extracttable.h"
#include "view/statsfiles.h"

namespace gridharvest::view {

/// Largest size of the whole page, in bytes.
inline constexpr int64_t PAGE_LIMIT = 40'000'000;

/// The outer edges of the map's cells, in degrees. Each cell is drawn as a tile reaching halfway
/// to the next longitude and latitude present on either side (but toward one more than twice as
/// far as the other only as far as toward the other), the outer ones as far outwards as
/// inwards; an axis of one coordinate takes the other axis's narrowest half tile, and a lone
/// cell a quarter of a degree each way. The page's script draws the tiles by the same rule.
struct GridExtent {
  double west;
  double east;
  double south;
  double north;
};
GridExtent gridExtent(const ExtractTable& table);

/// Refuses a table whose cells cannot be drawn, naming `path` and the line of the first such
/// cell: a coordinate that is no finite number, a latitude beyond the poles or a longitude
/// beyond -360 to 360.
void checkCellPositions(const ExtractTable& table, const std::string& path);

/// Refuses a composite with a cell that is none of the table's (within half of the tables'
/// last decimal), naming `path` and the cell's line: the page draws a composite on the table's
/// cells.
void checkCompositeCells(const Composite& composite, const ExtractTable& table,
                         const std::string& path);

/// The values stored as they are, in thousandths: a value beyond is stored as beyond the
/// range, one code below or above every other, so that one wild value does not coarsen the
/// steps of all the others.
struct StoredRange {
  int64_t lowest = -1'000'000'000'000'000;
  int64_t highest = 1'000'000'000'000'000;
};

/// What a chunk's codes are told apart from: a value is stored as the difference between its
/// code and the code predicted for it.
enum class Predictor : int {
  CENTRE = 0,         // the middle code, for every value
  PREVIOUS_YEAR = 1,  // the same cell's code in the year position before (the middle code in
                      // the chunk's first)
  PREVIOUS_CELL = 2,  // the code of the row before in the same year (the middle code in row 1)
};

/// A folded difference d (0 to 65535) is coded as a symbol and bits of its own: below 16, the
/// symbol d; above, 16 + 8 (w - 5) + the three bits below d's leading one, w being d's bit width,
/// followed by d's lowest w - 4 bits as they are (least significant first).
inline constexpr int VALUE_SYMBOLS = 112;
/// The symbols' Huffman codes take at most so many bits (the page decodes through a table of
/// 2^VALUE_CODE_LONGEST entries).
inline constexpr int VALUE_CODE_LONGEST = 12;

/// A run of whole year positions coded on its own.
struct ValueChunk {
  int32_t firstPosition;  // from 0
  int32_t positions;
  Predictor predictor;
  int64_t bytes;  // of its bits, in the concatenation before base64: a multiple of 3
  std::array<uint8_t, VALUE_SYMBOLS> lengths;  // of each symbol's code, 0 when it is not used
};

/// The values as codes: 0 for a missing value, else 1 + (thousandths - base) / step rounded
/// half up, thousandths being the value times 1000 rounded half away from zero; a value more
/// than half a step beyond the stored range has the code of the step past its bound
/// (belowCode, aboveCode). A chunk
/// holds its positions' codes row by row, year after year, each as the difference d from the code
/// predicted (modulo 2^16, folded to 2|d| for d >= 0 and 2|d| - 1 below), each difference's
/// symbol in the chunk's canonical Huffman code (of its `lengths`, in the bit order of deflate)
/// and then its bits. Each chunk's bytes are padded with zero bytes (at least four, up to a
/// multiple of three) and written as base64 text of their own.
struct Quantised {
  int64_t baseThousandths = 0;
  int64_t stepThousandths = 1;
  int64_t codeCount = 1;   // codes 0 to codeCount - 1 occur at most
  int64_t centreCode = 0;  // what Predictor::CENTRE predicts
  int64_t belowCode = 0;   // the code of every value below the stored range; 0 without such
  int64_t aboveCode = 0;   // and above it
  StoredRange stored;
  int64_t presentCount = 0;
  std::vector<ValueChunk> chunks;
  int64_t characters = 0;          // of the chunks' base64 texts together
  std::vector<const char*> texts;  // each chunk's, chunks[c].bytes / 3 * 4 characters
  ZeroedMapping textSpace;         // where the texts lie, in the order they were made

  /// Chunk c's base64 text.
  std::string_view chunkText(std::size_t c) const {
    return {texts[c], static_cast<std::size_t>(chunks[c].bytes / 3 * 4)};
  }
  /// The chunks' texts one after the other.
  std::string base64() const {
    std::string whole;
    for (std::size_t c = 0; c < chunks.size(); ++c) whole += chunkText(c);
    return whole;
  }
};

/// Quantises the table at the finest step of the series 1, 2, 5, 10, 20, 50 ... thousandths
/// whose codes fit 16 bits and whose base64 text fits the room (in characters) that `room` gives
/// for it (the coarsest of the series when none does). `room` is asked with each step's chunks,
/// their sizes and their texts. Chunks are coded by `threads` threads; the result is the same
/// for any thread count. Values beyond `stored` are stored as beyond it; without it, every
/// value as it is.
Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room, const StoredRange& stored);
Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room);

/// Writes the standard base64 (RFC 4648, with padding) of `size` bytes to `out`, which has room
/// for (size + 2) / 3 * 4 characters.
void base64(const uint8_t* bytes, std::size_t size, char* out);

}  // namespace gridharvest::view
