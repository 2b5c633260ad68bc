/*
 * Turns the per-year sums and counts into means and writes them below the selection's mean
 * position. It must run after writeExtractTable, which resets and then fills those sums and
 * counts, from anomalies where cells were converted.
 */
#include "series/average.h"

#include "runformats/regionalaverage.h"
#include "textio/output.h"

namespace gridharvest {

namespace {

// Sums in selection order, so that a cell listed twice weighs twice.
void meanPosition(const WorkingTables& tables, float& longitude, float& latitude) {
  // Without this exit the division below would be 0/0 and give not-a-number coordinates.
  if (tables.selectionCount == 0) {
    longitude = MISSING_VALUE;
    latitude = MISSING_VALUE;
    return;
  }
  float longitudeSum = 0.0f;
  float latitudeSum = 0.0f;
  // Selection entries count from 1, so the last one is selectionCount itself.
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
    // A sum of 3.0 over 2 present values gives 1.5; a count of 0 takes the missing mark instead of
    // dividing by zero.
    tables.yearMeans[record] = tables.yearCounts[record] > 0.0f
                                   ? tables.yearSums[record] / tables.yearCounts[record]
                                   : MISSING_VALUE;
  }

  float longitude = 0.0f;
  float latitude = 0.0f;
  meanPosition(tables, longitude, latitude);
  writeAveragePosition(out, longitude, latitude);
  for (int record = window.first; record <= window.last; ++record) {
    writeAverageYear(out, tables.yearAxis[record], tables.yearMeans[record]);
  }
  out.close();
}

}  // namespace gridharvest
