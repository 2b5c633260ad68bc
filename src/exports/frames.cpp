#include "exports/frames.h"

#include <cmath>
#include <cstddef>
#include <vector>

#include "exports/names.h"
#include "runformats/frames.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

// The symbol-size questions; returns the size answer and sets `mapWidth` when sizes are wanted.
int32_t askSymbolSizes(Console& console, float& mapWidth) {
  TextOutput& out = console.output;
  out.newRecord().skip(2).text("Special Order for creating anisotropic, scaled symbol sizes");
  out.newRecord().skip(2).text("for plotting with GMT on cylindrical projections.").newRecord();
  out.skip(2).text("[1] Yes  [2] No ==> ").promptEnd();
  int32_t answer = readIntegerAnswer(console);
  if (answer == SIZES_WANTED) {
    out.newRecord().skip(4).text("Enter width of your destination map in inches (e.g.,5.5)");
    out.newRecord().skip(4).text("Map width at base ==> ").promptEnd();
    mapWidth = readRealAnswer(console);
  }
  return answer;
}

}  // namespace

float symbolSizeScale(float mapWidth, int rowCount, const float* longitudes,
                      const float* latitudes) {
  float smallest = 999.0f;
  float largest = -999.0f;
  float step = 999.0f;
  for (int row = 0; row < rowCount; ++row) {
    float longitude = longitudes[row];
    if (longitude > largest) largest = longitude;
    if (longitude < smallest) smallest = longitude;
    // Only neighbours on one latitude band measure the step: the jump from the end of one band
    // to the start of the next changes the latitude by the grid spacing.
    if (row == 0 || std::fabs(latitudes[row] - latitudes[row - 1]) >= 0.5f) continue;
    float difference = std::fabs(longitude - longitudes[row - 1]);
    if (difference >= 0.5f && difference < step) step = difference;
  }
  float span = largest - smallest;
  // A span of 0 (one row, or every row on one meridian) counts as one step, so that the scale
  // stays finite.
  float steps = span == 0.0f ? 1.0f : span / step;
  // Bracketed as the rule states it and not folded into mapWidth / steps * 9.5f: each single-
  // precision step rounds on its own, and a folded product can differ in the last bit.
  return ((mapWidth / steps) * 10.0f) * 0.95f;
}

float symbolSize(float latitude, float scale) {
  float a = std::fabs(latitude) / 100.0f;
  // A quadratic in |latitude| / 100: 0.99761 at the equator, about 0.52 at a pole, as a cell's
  // east-west extent on the map shrinks polewards. Kept to the digit and in this order, since
  // map scripts made for these frame files expect exactly these sizes.
  return ((a * 0.067096f + 0.99761f) - (a * a) * 0.6619f) * scale;
}

void mkpltfl2(const ExtractTable& table, std::string_view listFileName, NameText& nameField,
              float missingValue, Console& console) {
  const int rowCount = table.rowCount;
  const float* longitudes = table.longitudes;
  const float* latitudes = table.latitudes;
  TextOutput list = TextOutput::openFile(listFileName);
  float mapWidth = 0.0f;
  int32_t sizeAnswer = askSymbolSizes(console, mapWidth);
  bool withSizes = sizeAnswer == SIZES_WANTED;
  float scale = withSizes ? symbolSizeScale(mapWidth, rowCount, longitudes, latitudes) : 0.0f;

  // Each row's coordinates and symbol size are the same in every frame: render them once.
  std::vector<float> sizes;
  if (withSizes) {
    sizes.resize(rowCount > 0 ? static_cast<std::size_t>(rowCount) : 0);
    for (int row = 0; row < rowCount; ++row) {
      sizes[static_cast<std::size_t>(row)] = symbolSize(latitudes[row], scale);
    }
  }
  const FrameRows rows(rowCount, longitudes, latitudes, withSizes ? sizes.data() : nullptr);
  const FrameHeader header = sizeAnswer == SIZES_WANTED     ? FrameHeader::ValuesAndWeights
                             : sizeAnswer == SIZES_DECLINED ? FrameHeader::Values
                                                            : FrameHeader::None;

  writeNewFiles(
      table.yearCount > 0 ? static_cast<std::size_t>(table.yearCount) : 0, 16, nameField,
      [&](std::size_t i, NameText& name) { frameFileName(table.years[i], name); },
      [&](std::size_t i, TextOutput& frame) {
        rows.write(frame, header, table.yearRows(static_cast<int>(i) + 1), missingValue);
      },
      [&](const NameText& name) { writeFrameListLine(list, name); });
  list.close();
}

}  // namespace gridharvest
