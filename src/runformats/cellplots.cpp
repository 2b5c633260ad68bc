#include "runformats/cellplots.h"

#include <cstring>

#include "textio/format.h"
#include "textio/output.h"
#include "textio/textfield.h"

namespace gridharvest {

namespace {

// The coordinates of a name, and the value of a line, with their fields' widths and decimals.
constexpr int NAME_COORDINATE_WIDTH = 8;
constexpr int NAME_COORDINATE_DECIMALS = 3;
constexpr int VALUE_WIDTH = 8;
constexpr int VALUE_DECIMALS = 2;
// A line: the rendered year, the value, the line feed.
constexpr int LINE_COLUMNS = CELL_PLOT_YEAR_COLUMNS + VALUE_WIDTH + 1;

std::string_view atlasText(const AtlasCode& atlas) {
  return atlas.isSet() ? atlas.text() : NO_ATLAS_CODE;
}

}  // namespace

void cellPlotFileName(const AtlasCode& atlas, float longitude, float latitude, NameText& name) {
  // The layout code, longitude, latitude, ".xyz" fills the first 24 characters of the blank
  // field; the blanks that pad the two numbers are then squeezed out.
  char record[24];
  std::string_view code = atlasText(atlas);
  std::memcpy(record, code.data(), 4);
  formatFixedReal(record + 4, longitude, NAME_COORDINATE_WIDTH, NAME_COORDINATE_DECIMALS);
  formatFixedReal(record + 12, latitude, NAME_COORDINATE_WIDTH, NAME_COORDINATE_DECIMALS);
  std::memcpy(record + 20, ".xyz", 4);
  blank(name, NAME_LENGTH);
  writeIntoText(std::span<char>(name).first(sizeof record),
                std::string_view(record, sizeof record));
  stringclean(name, NAME_LENGTH);
}

void writeCellPlotListLine(TextOutput& list, const NameText& name) {
  ListRecord(list).text(std::string_view(name.data(), NAME_LENGTH)).text("\t").text("N").end();
}

void renderCellPlotYears(const int32_t* years, int recordCount, char* out) {
  for (int record = 0; record < recordCount; ++record) {
    formatFixedInteger(out, years[record], CELL_PLOT_YEAR_COLUMNS - 1);
    out[CELL_PLOT_YEAR_COLUMNS - 1] = TAB;
    out += CELL_PLOT_YEAR_COLUMNS;
  }
}

void renderCellPlotFile(TextOutput& file, const AtlasCode& atlas, float longitude, float latitude,
                        const float* series, const char* renderedYears, int recordCount) {
  ListRecord(file).real(longitude).real(latitude).text("\tTRE\tSUM\tPDSI").end();
  ListRecord(file).text(atlasText(atlas)).text("\t").text("data").end();
  for (int record = 0; record < recordCount; ++record) {
    float value = series[record];
    if (!isPresent(value)) continue;
    char* line = file.reserve(LINE_COLUMNS);
    std::memcpy(line, renderedYears + CELL_PLOT_YEAR_COLUMNS * record, CELL_PLOT_YEAR_COLUMNS);
    formatFixedReal(line + CELL_PLOT_YEAR_COLUMNS, value, VALUE_WIDTH, VALUE_DECIMALS);
    line[LINE_COLUMNS - 1] = '\n';
    file.commit(line + LINE_COLUMNS);
  }
}

}  // namespace gridharvest
