/// The animation export `mkpltfl2`: the symbol-size questions, the symbol sizes, and one frame
/// file per year with the frame list, from the extract table as read back (the frames' layout
/// is runformats/frames.h's).
#pragma once

#include <cstdint>
#include <string_view>

#include "runformats/extracttable.h"
#include "tables/tables.h"
#include "textio/console.h"
#include "textio/output.h"

namespace gridharvest {

/// The size answer that asks for symbol sizes, and the one that declines them but keeps the
/// header line; any other answer declines them and drops the header line.
inline constexpr int32_t SIZES_WANTED = 1;
inline constexpr int32_t SIZES_DECLINED = 2;

/// The size scale for a map `mapWidth` wide: the width over the longitude span counted in
/// longitude steps, times 10, times 0.95. The step is the smallest difference of 0.5 or more
/// between the longitudes of neighbouring rows on one latitude (999 when there is none); a span
/// of 0 counts as one step. Rows r at longitudes[r - 1] and latitudes[r - 1].
float symbolSizeScale(float mapWidth, int rowCount, const float* longitudes,
                      const float* latitudes);

/// The symbol size of a row at `latitude`, narrower towards the poles.
float symbolSize(float latitude, float scale);

/// Asks for symbol sizes and writes one frame file per year position of `table` whose name is
/// free, each listed in the frame list file `listFileName`. A frame holds the rows of its year
/// position; a value equal to `missingValue` gets no line, anything else, NaN too, does.
/// `nameField` is where each frame name is built; it holds the last one on return. The frame
/// list and each frame file are objects of their own here, so the two file connection numbers
/// that name them in the routine's classic argument list are not taken.
void mkpltfl2(const ExtractTable& table, std::string_view listFileName, NameText& nameField,
              float missingValue, Console& console);

}  // namespace gridharvest
