/*
 * Writes the regional average record by record and reads it back in the same layout. The reader
 * takes the position as list-style input, then checks each remaining line by column before it
 * appends a year and its mean, so the two vectors stay the same length.
 */
#include "runformats/regionalaverage.h"

#include "textio/fixedread.h"
#include "textio/listread.h"
#include "textio/report.h"

namespace gridharvest {

void writeAveragePosition(TextOutput& out, float longitude, float latitude) {
  ListRecord(out).real(longitude).real(latitude).end();
}

void writeAverageYear(TextOutput& out, int32_t year, float mean) {
  out.integer(year, AVERAGE_YEAR_WIDTH).text(std::string_view(&TAB, 1));
  out.real(mean, AVERAGE_MEAN_WIDTH, AVERAGE_MEAN_DECIMALS).newRecord();
}

RegionalAverage readRegionalAverage(TextInput& input) {
  RegionalAverage average{};
  {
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
    // The tests run in order, since the cursor must take the year before it skips to the mean. A
    // line passes with the year in columns 1 to 5, blanks in 6 to 8, the mean in 9 to 18 and only
    // blanks after.
    const bool readable =
        parseIntegerField(fields.take(AVERAGE_YEAR_WIDTH), year) == FieldStatus::Ok &&
        line.find_first_not_of(' ', AVERAGE_YEAR_WIDTH) >= MEAN_COLUMN - 1 &&
        line.size() >= MEAN_COLUMN - 1 + AVERAGE_MEAN_WIDTH &&
        line.find_first_not_of(' ', MEAN_COLUMN - 1 + AVERAGE_MEAN_WIDTH) ==
            std::string_view::npos &&
        (fields.skipToColumn(MEAN_COLUMN),
         parseRealField(fields.take(AVERAGE_MEAN_WIDTH), 0, mean) == FieldStatus::Ok);
    if (!readable) raiseReport(ReportKind::UnreadableRecord, Operation::Read, input.name());
    average.years.push_back(year);
    average.means.push_back(mean);
  }
  return average;
}

}  // namespace gridharvest
