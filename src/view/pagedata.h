/// The page's data made from a run's table: the grid spacing of the cells, and the values
/// quantised to a step, packed a few bits each, year by year, and written as base64.
/// Everything here is figures; the page text around them is page.cpp's.
#pragma once

#include <cstdint>
#include <string>

#include "exports/rereader.h"

namespace gridharvest::view {

/// Largest size the packed values may take in the page, as base64 characters: what a page of
/// 40 MB leaves after the rest (script, positions, averages, coastlines: well under 1 MB).
inline constexpr int64_t VALUE_BUDGET = 39'000'000;

/// Grid spacing in ten-thousandths of a degree: the largest step that divides every difference
/// between the longitudes (latitudes) present. One axis without differences takes the other's;
/// a lone cell takes half a degree.
struct GridSpacing {
  int64_t dx;
  int64_t dy;
};
GridSpacing gridSpacing(const ExtractTable& table);

/// Values as codes of `bits` bits: 0 for a missing value, else 1 + (thousandths - base) / step,
/// rounded half up, where thousandths is the value times 1000 rounded to a whole number.
struct Quantised {
  int64_t baseThousandths = 0;
  int64_t stepThousandths = 1;
  int bits = 1;
  int64_t presentCount = 0;
  std::string base64;  // value (row r, year position k) at code index (k - 1) * rows + r - 1
};

/// The finest step of the series 1, 2, 5, 10, 20, 50 ... thousandths whose codes fit 16 bits
/// and whose packed values fit `budget` base64 characters. Threads share the packing; the
/// result is the same for any thread count.
Quantised quantise(const ExtractTable& table, int64_t budget, int threads);

/// Standard base64 (RFC 4648, with padding) of `bytes`, made by `threads` threads.
std::string base64(const uint8_t* bytes, std::size_t size, int threads);

}  // namespace gridharvest::view
