#include "series/timewindow.h"

#include <algorithm>

#include "textio/listread.h"

namespace gridharvest {

TimeWindow windowForYears(const YearAxis& years, int recordCount, int32_t firstYearAsked,
                          int32_t lastYearAsked) {
  if (recordCount <= 0) return TimeWindow{1, 0};
  // In 64 bits: years anywhere in the 32-bit range must not wrap the index arithmetic.
  const int64_t firstYear = years[1];
  int64_t first = 1;
  int64_t last = recordCount;
  if (firstYearAsked > firstYear) first = firstYearAsked - firstYear + 1;
  if (lastYearAsked <= years[recordCount]) last = lastYearAsked - firstYear + 1;
  // Years that do not follow one another by 1 can put the last index past the last record.
  last = std::min<int64_t>(last, recordCount);
  if (last < first) return TimeWindow{1, 0};
  return TimeWindow{static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

void settleTimeWindow(WorkingTables& tables, Console& console) {
  tables.timeWindow = TimeWindow{1, tables.recordCount};

  TextOutput& out = console.output;
  out.newRecord().skip(1).text("Do you want to confine the time span of ").newRecord();
  out.skip(1).text("extracted gridcell data to a specific interval?").newRecord();
  out.skip(1).text("(eg.,1492-2000)? [y]es   [n]o :> ").promptEnd();
  const char answer = readCharacterAnswer(console);
  if (answer != 'y' && answer != 'Y') return;

  out.newRecord().skip(1).text("Enter first AND last years separated by a comma").newRecord();
  out.skip(1).text("(eg.,1493,2000) :> ").promptEnd();
  // A slash or a null value leaves a year at 0.
  int32_t firstYearAsked = 0;
  int32_t lastYearAsked = 0;
  ListRead read(answerInput(console));
  requireItem(read.integer(firstYearAsked), console.input);
  requireItem(read.integer(lastYearAsked), console.input);
  tables.timeWindow =
      windowForYears(tables.yearAxis, tables.recordCount, firstYearAsked, lastYearAsked);
}

}  // namespace gridharvest
