/*
 * Turns the yearly sums and counts into means, writes them below the mean position of the selected
 * cells, and reads such a file back. The sums and counts for the time window must be complete
 * before the writer runs. Writer and reader share the column width constants, so a change of width
 * reaches both, but the reader's mean column also relies on where the TAB lands.
 */
#include "series/average.h"

#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest {

namespace {

// Sums in selection order, so that a cell listed twice weighs twice.
void meanPosition(const WorkingTables& tables, float& longitude, float& latitude) {
  if (tables.selectionCount == 0) {
    longitude = MISSING_VALUE;
    latitude = MISSING_VALUE;
    return;
  }
  float longitudeSum = 0.0f;
  float latitudeSum = 0.0f;
  for (int entry = 1; entry <= tables.selectionCount; ++entry) {
    const int cell = tables.selectionList[entry];
    longitudeSum += tables.gridTable.longitude[cell];
    latitudeSum += tables.gridTable.latitude[cell];
  }
  const auto count = static_cast<float>(tables.selectionCount);
  longitude = longitudeSum / count;
  latitude = latitudeSum / count;
}

}  // namespace

void writeRegionalAverage(WorkingTables& tables) {
  setName(tables.outputFileName, REGIONAL_AVERAGE_NAME);
  TextOutput out = TextOutput::openFile(trimmedName(tables.outputFileName));
  const TimeWindow window = tables.timeWindow;
  for (int record = window.first; record <= window.last; ++record) {
    // A sum of 3.0 over a count of 2 gives 1.5; a count of zero never reaches the division.
    tables.yearMeans[record] = tables.yearCounts[record] > 0.0f
                                   ? tables.yearSums[record] / tables.yearCounts[record]
                                   : MISSING_VALUE;
  }

  float longitude = 0.0f;
  float latitude = 0.0f;
  meanPosition(tables, longitude, latitude);
  ListRecord(out).real(longitude).real(latitude).end();
  for (int record = window.first; record <= window.last; ++record) {
    out.integer(tables.yearAxis[record], AVERAGE_YEAR_WIDTH).text(std::string_view(&TAB, 1));
    out.real(tables.yearMeans[record], AVERAGE_MEAN_WIDTH, AVERAGE_MEAN_DECIMALS).newRecord();
  }
  out.close();
}

RegionalAverage readRegionalAverage(TextInput& input) {
  RegionalAverage average{};
  {
    // The inner block ends the life of this ListRead before the loop below takes lines from the
    // same input.
    ListRead read(input);
    requireItem(read.real(average.meanLongitude), input);
    requireItem(read.real(average.meanLatitude), input);
  }
  // Lines come with their TAB expanded to the next 8-column stop, so the mean field follows
  // the blanks that fill the year's 5 columns up to column 8.
  constexpr int MEAN_COLUMN = 9;
  std::string_view line;
  while (input.nextLine(line)) {
    FieldCursor fields(line);
    int32_t year = 0;
    float mean = 0.0f;
    // The order matters: the cursor moves to the mean only after the layout has passed. Columns 6
    // to 8 must be blank, the line must reach column 18 (8 + 10), and only blanks may follow.
    // Positions count from 0, so index 8 is column 9.
    const bool readable =
        parseIntegerField(fields.take(AVERAGE_YEAR_WIDTH), year) == FieldStatus::Ok &&
        line.find_first_not_of(' ', AVERAGE_YEAR_WIDTH) >= MEAN_COLUMN - 1 &&
        line.size() >= MEAN_COLUMN - 1 + AVERAGE_MEAN_WIDTH &&
        line.find_first_not_of(' ', MEAN_COLUMN - 1 + AVERAGE_MEAN_WIDTH) ==
            std::string_view::npos &&
        (fields.skipToColumn(MEAN_COLUMN),
         parseRealField(fields.take(AVERAGE_MEAN_WIDTH), 0, mean) == FieldStatus::Ok);
    if (!readable) raiseReport(ReportKind::UnreadableRecord, Operation::Read, input.name());
    // Both values are appended only once the whole line has been read, which keeps years[i] and
    // means[i] a pair.
    average.years.push_back(year);
    average.means.push_back(mean);
  }
  return average;
}

}  // namespace gridharvest
