// The regional average file read back: the mean position, the year lines, and the reports
// naming the line that is not one.
#include "runformats/regionalaverage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testing/console.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

TEST(ReadRegionalAverage, ReadsBackWhatTheWriterWrote) {
  // Each year line is a year right-aligned in five columns, a tab, then the mean in ten; 12345
  // fills its columns and leaves no leading blank.
  TextInput input = TextInput::fromText(
      "  -101.750  38.5833\n 1850\t   -1.2346\n -400\t  -99.9990\n12345\t   12.5000\n",
      "Gridharvest.ave");
  const RegionalAverage average = readRegionalAverage(input);
  EXPECT_EQ(average.meanLongitude, -101.75f);
  // Exact comparison: the decimal text has to come back as the same float the literal gives.
  EXPECT_EQ(average.meanLatitude, 38.5833f);
  EXPECT_EQ(average.years, (std::vector<int32_t>{1850, -400, 12345}));
  // A mean written as -99.9990 comes back equal to MISSING_VALUE and keeps its place, so years and
  // means stay paired by index.
  EXPECT_EQ(average.means, (std::vector<float>{-1.2346f, MISSING_VALUE, 12.5f}));

  // The input may end right after the position line; that gives no years rather than a report.
  TextInput positionOnly = TextInput::fromText("  -99.9990 -99.9990\n", "Gridharvest.ave");
  EXPECT_TRUE(readRegionalAverage(positionOnly).years.empty());
}

TEST(ReadRegionalAverage, ALineThatIsNoYearLineIsReportedWithItsNumber) {
  const struct {
    const char* text;
    ReportKind kind;
    // The input's line count once the run has ended: 0 for empty text, and still 1 when the
    // latitude is sought past the only line.
    int64_t line;
  } cases[] = {
      {"", ReportKind::PastEndOfFile, 0},
      {" -100.0\n", ReportKind::PastEndOfFile, 1},
      {" -100.0 x\n", ReportKind::UnreadableRecord, 1},
      {" -100 40\n 1850\t    1.0000\n 185x\t    1.0000\n", ReportKind::UnreadableRecord, 3},
      {" -100 40\n 1850\t    1.00x0\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n 1850\t    1.0000 2\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n 1850  1  1.0000\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n 1850\t  1.0\n", ReportKind::UnreadableRecord, 2},
      {" -100 40\n\n", ReportKind::UnreadableRecord, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Declared outside the lambda so that its line count can still be read after the report.
    TextInput input = TextInput::fromText(c.text, "Gridharvest.ave");
    const RunEnd end = runEndOf([&] { readRegionalAverage(input); });
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.subject, "Gridharvest.ave");
    EXPECT_EQ(input.lineNumber(), c.line);
  }
}

}  // namespace
}  // namespace gridharvest
