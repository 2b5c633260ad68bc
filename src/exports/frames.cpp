#include "exports/frames.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "exports/names.h"
#include "platform/threads.h"
#include "textio/format.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

// Every number of a frame line is written in 9 columns with 4 decimals.
constexpr int NUMBER_WIDTH = 9;
constexpr int NUMBER_DECIMALS = 4;
// A row line: longitude, TAB, latitude, TAB (the row's fixed prefix), the year's value, then
// either the line feed or TAB, symbol size, TAB, "s" and the line feed (the fixed suffix).
constexpr int PREFIX_COLUMNS = 2 * (NUMBER_WIDTH + 1);
constexpr int VALUE_COLUMN = PREFIX_COLUMNS;
constexpr int SUFFIX_COLUMN = VALUE_COLUMN + NUMBER_WIDTH;
constexpr int SIZED_SUFFIX_COLUMNS = 1 + NUMBER_WIDTH + 3;
// Each row's line is rendered once, all but its value, into a slot of this many characters;
// copying a whole slot at once is cheaper than copying prefix and suffix apart.
constexpr std::size_t LINE_SLOT = 48;
static_assert(SUFFIX_COLUMN + SIZED_SUFFIX_COLUMNS <= static_cast<int>(LINE_SLOT));

// Writes `value` in 9 columns with 4 decimals and returns the position after it.
char* writeNumber(char* out, float value) {
  return out + formatFixedReal(out, value, NUMBER_WIDTH, NUMBER_DECIMALS);
}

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

// The length of every row line.
int rowLineLength(bool withSizes) {
  return withSizes ? SUFFIX_COLUMN + SIZED_SUFFIX_COLUMNS : SUFFIX_COLUMN + 1;
}

// Renders every row's line without its value into `slots`, one LINE_SLOT per row.
void renderRowLines(char* slots, int rowCount, const float* longitudes, const float* latitudes,
                    bool withSizes, float scale) {
  for (int row = 0; row < rowCount; ++row) {
    char* line = slots + LINE_SLOT * static_cast<std::size_t>(row);
    char* cursor = writeNumber(line, longitudes[row]);
    *cursor++ = TAB;
    cursor = writeNumber(cursor, latitudes[row]);
    *cursor++ = TAB;
    cursor += NUMBER_WIDTH;  // the value, written per frame
    if (withSizes) {
      *cursor++ = TAB;
      cursor = writeNumber(cursor, symbolSize(latitudes[row], scale));
      *cursor++ = TAB;
      *cursor++ = 's';
    }
    *cursor = '\n';
  }
}

// One frame into `frame`: the header line the size answer calls for, then the line of every row
// whose value is present.
void renderFrame(TextOutput& frame, int32_t sizeAnswer, const float* frameValues,
                 float missingValue, const char* rowLines, int rowCount, int lineLength) {
  if (sizeAnswer == SIZES_WANTED || sizeAnswer == SIZES_DECLINED) {
    ListRecord header(frame);
    header.text("#Lon").text("\t").text("Lat").text("\t").text("PDSI");
    if (sizeAnswer == SIZES_WANTED) header.text("\t").text("Weight");
    header.end();
  }
  for (int row = 0; row < rowCount; ++row) {
    float value = frameValues[row];
    if (value == missingValue) continue;  // NaN differs from everything: it gets its line
    char* line = frame.reserve(LINE_SLOT);
    std::memcpy(line, rowLines + LINE_SLOT * static_cast<std::size_t>(row), LINE_SLOT);
    writeNumber(line + VALUE_COLUMN, value);
    frame.commit(line + lineLength);
  }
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

void frameFileName(int32_t year, NameText& nameField) {
  // Every year keeps its own digits, so that years below 0 or above 9999 get names of their own
  // as the years 0 to 9999 do.
  char name[INTEGER_MAX + 4];
  int length = formatDigits(name, year);
  std::memcpy(name + length, ".xyz", 4);
  blank(nameField, NAME_LENGTH);
  writeIntoText(nameField, std::string_view(name, static_cast<std::size_t>(length) + 4));
}

void writeValueFrame(TextOutput& frame, const float* values, float missingValue, int rowCount,
                     const float* longitudes, const float* latitudes) {
  std::size_t rows = rowCount > 0 ? static_cast<std::size_t>(rowCount) : 0;
  auto rowLines = std::make_unique_for_overwrite<char[]>(LINE_SLOT * rows);
  renderRowLines(rowLines.get(), rowCount, longitudes, latitudes, false, 0.0f);
  renderFrame(frame, SIZES_DECLINED, values, missingValue, rowLines.get(), rowCount,
              rowLineLength(false));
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
  std::size_t rows = rowCount > 0 ? static_cast<std::size_t>(rowCount) : 0;
  auto rowLines = std::make_unique_for_overwrite<char[]>(LINE_SLOT * rows);
  renderRowLines(rowLines.get(), rowCount, longitudes, latitudes, withSizes, scale);
  int lineLength = rowLineLength(withSizes);

  writeNewFiles(
      table.yearCount > 0 ? static_cast<std::size_t>(table.yearCount) : 0, 16, nameField,
      [&](std::size_t i, NameText& name) { frameFileName(table.years[i], name); },
      [&](std::size_t i, TextOutput& frame) {
        renderFrame(frame, sizeAnswer, table.yearRows(static_cast<int>(i) + 1), missingValue,
                    rowLines.get(), rowCount, lineLength);
      },
      [&](const NameText& name) {
        list.text(std::string_view(name.data(), name.size())).newRecord();
      });
  list.close();
}

}  // namespace gridharvest
