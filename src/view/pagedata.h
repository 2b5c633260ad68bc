/// The page's data made from a run's table: the grid spacing of the cells, and the values
/// quantised to a step, predicted, split into byte planes and deflated in chunks of years, then
/// written as base64. Everything here is figures; the page text around them is page.cpp's.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exports/rereader.h"

namespace gridharvest::view {

/// Largest size of the whole page, in bytes.
inline constexpr int64_t PAGE_LIMIT = 40'000'000;

/// Grid spacing in ten-thousandths of a degree: the largest step that divides every difference
/// between the longitudes (latitudes) present. One axis without differences takes the other's;
/// a lone cell takes half a degree.
struct GridSpacing {
  int64_t dx;
  int64_t dy;
};
GridSpacing gridSpacing(const ExtractTable& table);

/// What a chunk's codes are told apart from: a value is stored as the difference between its
/// code and the code predicted for it.
enum class Predictor : int {
  CENTRE = 0,         // the middle code, for every value
  PREVIOUS_YEAR = 1,  // the same cell's code in the year position before (the middle code in
                      // the first)
  PREVIOUS_CELL = 2,  // the code of the row before in the same year (the middle code in row 1)
};

/// A run of whole year positions compressed on its own.
struct ValueChunk {
  int32_t firstPosition;  // from 0
  int32_t positions;
  Predictor predictor;
  int64_t lowBytes;   // of the compressed plane of low bytes, in the concatenation before base64
  int64_t highBytes;  // of the high bytes', after it
};

/// The values as codes: 0 for a missing value, else 1 + (thousandths - base) / step rounded
/// half up, thousandths being the value times 1000 rounded half away from zero. A chunk holds
/// its positions' codes row by row, year after year, each as the difference d from the code
/// predicted (modulo 2^16, folded to 2|d| for d >= 0 and 2|d| - 1 below): the low bytes of them
/// all and the high bytes, each in zlib's format. The chunks lie one after the other, each its
/// low bytes' text and then its high bytes'.
struct Quantised {
  int64_t baseThousandths = 0;
  int64_t stepThousandths = 1;
  int64_t codeCount = 1;   // codes 0 to codeCount - 1 occur at most
  int64_t centreCode = 0;  // what Predictor::CENTRE predicts
  int64_t presentCount = 0;
  std::vector<ValueChunk> chunks;
  std::string base64;
};

/// Quantises the table at the finest step of the series 1, 2, 5, 10, 20, 50 ... thousandths
/// whose codes fit 16 bits and whose base64 text fits the room (in characters) that `room` gives
/// for it (the coarsest of the series when none does). On a large table a sample of the chunks
/// is coded first, and a step whose sample shows that it will not fit is passed over: `room`
/// is then asked with an empty Quantised. Chunks are compressed by `threads` threads; the
/// result is the same for any thread count.
Quantised quantise(const ExtractTable& table, int threads,
                   const std::function<int64_t(const Quantised&)>& room);

/// Standard base64 (RFC 4648, with padding) of `bytes`, made by `threads` threads.
std::string base64(const uint8_t* bytes, std::size_t size, int threads);

}  // namespace gridharvest::view
