#include "runformats/frames.h"

#include <cstddef>
#include <cstring>

#include "textio/format.h"
#include "textio/textfield.h"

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

}  // namespace

void frameFileName(int32_t year, NameText& nameField) {
  // Every year keeps its own digits, so that years below 0 or above 9999 get names of their own
  // as the years 0 to 9999 do.
  char name[INTEGER_MAX + 4];
  int length = formatDigits(name, year);
  std::memcpy(name + length, ".xyz", 4);
  blank(nameField, NAME_LENGTH);
  writeIntoText(nameField, std::string_view(name, static_cast<std::size_t>(length) + 4));
}

void writeFrameListLine(TextOutput& list, const NameText& name) {
  list.text(std::string_view(name.data(), name.size())).newRecord();
}

FrameRows::FrameRows(int rowCount, const float* longitudes, const float* latitudes,
                     const float* sizes)
    : rowCount_(rowCount > 0 ? rowCount : 0),
      lineLength_(sizes != nullptr ? SUFFIX_COLUMN + SIZED_SUFFIX_COLUMNS : SUFFIX_COLUMN + 1),
      lines_(
          std::make_unique_for_overwrite<char[]>(LINE_SLOT * static_cast<std::size_t>(rowCount_))) {
  for (int row = 0; row < rowCount_; ++row) {
    char* line = lines_.get() + LINE_SLOT * static_cast<std::size_t>(row);
    char* cursor = writeNumber(line, longitudes[row]);
    *cursor++ = TAB;
    cursor = writeNumber(cursor, latitudes[row]);
    *cursor++ = TAB;
    cursor += NUMBER_WIDTH;  // the value, written per frame
    if (sizes != nullptr) {
      *cursor++ = TAB;
      cursor = writeNumber(cursor, sizes[row]);
      *cursor++ = TAB;
      *cursor++ = 's';
    }
    *cursor = '\n';
  }
}

void FrameRows::write(TextOutput& frame, FrameHeader header, const float* values,
                      float missingValue) const {
  if (header != FrameHeader::None) {
    ListRecord line(frame);
    line.text("#Lon").text("\t").text("Lat").text("\t").text("PDSI");
    if (header == FrameHeader::ValuesAndWeights) line.text("\t").text("Weight");
    line.end();
  }
  for (int row = 0; row < rowCount_; ++row) {
    float value = values[row];
    if (value == missingValue) continue;  // NaN differs from everything: it gets its line
    char* line = frame.reserve(LINE_SLOT);
    std::memcpy(line, lines_.get() + LINE_SLOT * static_cast<std::size_t>(row), LINE_SLOT);
    writeNumber(line + VALUE_COLUMN, value);
    frame.commit(line + lineLength_);
  }
}

void writeValueFrame(TextOutput& frame, const float* values, float missingValue, int rowCount,
                     const float* longitudes, const float* latitudes) {
  FrameRows(rowCount, longitudes, latitudes, nullptr)
      .write(frame, FrameHeader::Values, values, missingValue);
}

}  // namespace gridharvest
