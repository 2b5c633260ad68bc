// The site file: its dialogue with the four-line preview, the header skip, both column orders,
// and the ends of the run that a short, unreadable, missing or oversized file causes.
#include "selection/sitefile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/selection_testing.h"

namespace gridharvest {
namespace {

using namespace testing;

// Both questions stand in one string because the transcript holds no echo of the answers, so the
// second prompt follows the first directly. The capacity test also searches for this text to find
// where the refusal begins.
const std::string COLUMN_ORDER_QUESTION =
    "\n Enter number of Header/Column title lines to skip :> "
    "\n Are first two columns  \n"
    " [1] Longitude and Latitude  \n"
    " [2] Latitude  and Longitude  :> ";

std::string previewHeading(std::string_view name) {
  return "\n Enter name of coordinate file :>  \n\n ---- first 4 lines ---- : " + nameField(name) +
         "\n\n";
}

TEST(SiteFile, DialogueTranscriptWithItsPreview) {
  ScratchDirectory directory;
  // The second line is longer than the 35 columns of the preview and comes out cut; shorter lines
  // are filled with blanks to 35. In the fourth, the TAB after seven characters becomes one blank
  // and the carriage return is gone. The fifth line is beyond the preview but is still read as a
  // site.
  writeWholeFile("data/sites.txt",
                 "Site name        Lon      Lat\n"
                 "# sites of the study, a line well over thirty-five characters\n"
                 "---- ---- ----\n"
                 "-89.500\t58.000\r\n"
                 "-88.500\t56.000\n");
  // Only the 3 of "3 9" counts, so three lines are skipped and two sites remain. The quotes around
  // the name do not become part of it.
  ScriptedRun run("\"data/sites.txt\"\n3 9\n1  \n");
  readSiteFile(*run.tables, run.console);
  EXPECT_EQ(run.transcript(), previewHeading("data/sites.txt") +
                                  "Site name        Lon      Lat      \n"
                                  "# sites of the study, a line well o\n"
                                  "---- ---- ----                     \n"
                                  "-89.500 58.000                     \n" +
                                  COLUMN_ORDER_QUESTION);
  ASSERT_EQ(run.tables->siteCount, 2);
  EXPECT_EQ(run.tables->siteTable.longitude[1], -89.5f);
  EXPECT_EQ(run.tables->siteTable.latitude[2], 56.0f);
}

struct Site {
  float longitude, latitude;
};

struct SitesCase {
  const char* content;
  const char* answers;  // header count, then column order
  std::vector<Site> sites;
};

// Answer 7 gives the same result as 2, and a header count of -2 skips nothing. Values are paired
// across line ends: 1 to 5 on lines of their own make (1, 2) and (3, 4), and the lone 5 is
// dropped. Text after the second value of a line, as in "-101 36 x", is passed over.
TEST(SiteFile, SitesAfterTheHeaderInTheColumnOrder) {
  // Four lines are the least the preview accepts; with three the run ends before the questions, as
  // the failure cases show.
  const char* const latitudeFirst = "35.5 -100.5\n36 -101\n37 -102\n38 -103\n";
  // clang-format off
  const SitesCase cases[] = {
      {latitudeFirst,                            "0\n2\n",  {{-100.5f, 35.5f}, {-101, 36}, {-102, 37}, {-103, 38}}},
      {latitudeFirst,                            "0\n7\n",  {{-100.5f, 35.5f}, {-101, 36}, {-102, 37}, {-103, 38}}},
      {latitudeFirst,                            "-2\n1\n", {{35.5f, -100.5f}, {36, -101}, {37, -102}, {38, -103}}},
      {"a\nb b\nc,c\n-100 35\n-101 36 x\n",      "3\n1\n",  {{-100, 35}, {-101, 36}}},
      {"a\nb\nc\nd\n",                           "4\n1\n",  {}},
      {"a\nb\nc\n1 2\n3 4\n5\n",                 "3\n1\n",  {{1, 2}, {3, 4}}},  // incomplete last pair
      {"1\n2\n3\n4\n5\n",                        "0\n1\n",  {{1, 2}, {3, 4}}},
      // The preview shows 35 characters; the site is read from the whole line.
      {"h\n                                  -100.125 35.5\n\n\n", "1\n1\n", {{-100.125f, 35.5f}}},
  };
  // clang-format on
  for (const SitesCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.answers << c.content);
    ScratchDirectory directory;
    writeWholeFile("sites.txt", c.content);
    ScriptedRun run(std::string("sites.txt\n") + c.answers);
    readSiteFile(*run.tables, run.console);
    // A wrong count leaves the whole test here, before slots that were not filled are compared.
    ASSERT_EQ(run.tables->siteCount, static_cast<int32_t>(c.sites.size()));
    for (std::size_t i = 0; i < c.sites.size(); ++i) {
      EXPECT_EQ(run.tables->siteTable.longitude[i + 1], c.sites[i].longitude) << "site " << i + 1;
      EXPECT_EQ(run.tables->siteTable.latitude[i + 1], c.sites[i].latitude) << "site " << i + 1;
    }
  }
}

struct FailureCase {
  const char* content;  // nullptr: no such file
  const char* answers;
  ReportKind kind;
};

// Where the run ends in the preview or on opening the file, the answers are empty because no
// question is reached. With a header count of 0 the title line itself is read as a site, and
// "Site" is no number.
TEST(SiteFile, ShortUnreadableOrMissingFilesEndTheRunWithAReport) {
  // clang-format off
  const FailureCase cases[] = {
      {"1 2\n3 4\n5 6\n",                  "",       ReportKind::PastEndOfFile},  // preview
      {"1 2\n3 4\n5 6\n7 8\n",             "5\n1\n", ReportKind::PastEndOfFile},  // header
      {"Site Lon Lat\n1 2\n3 4\n5 6\n",    "0\n1\n", ReportKind::UnreadableRecord},
      {"h\n1 2\n3 4\n5 six\n",             "1\n1\n", ReportKind::UnreadableRecord},
      {nullptr,                            "",       ReportKind::SystemError},
  };
  // clang-format on
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.content ? c.content : "(no file)");
    // A directory per case keeps the file of an earlier case from standing in for the missing one.
    ScratchDirectory directory;
    if (c.content) writeWholeFile("sites.txt", c.content);
    ScriptedRun run(std::string("sites.txt\n") + c.answers);
    RunEnd end = runEndOf([&] { readSiteFile(*run.tables, run.console); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_TRUE(end.hasReport);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.subject, "sites.txt") << "the report names the site file";
  }
}

TEST(SiteFile, UnreadableAnswersEndTheRunNamingTheConsole) {
  ScratchDirectory directory;
  writeWholeFile("sites.txt", "1 2\n3 4\n5 6\n7 8\n");
  // The first script fails at the header count, the second at the column order, where 1.0 is not
  // taken as the whole number 1.
  for (const char* answers : {"sites.txt\nthree\n", "sites.txt\n0\n1.0\n"}) {
    SCOPED_TRACE(answers);
    ScriptedRun run(answers);
    RunEnd end = runEndOf([&] { readSiteFile(*run.tables, run.console); });
    EXPECT_EQ(end.kind, ReportKind::UnreadableConsole);
    EXPECT_TRUE(end.subject.empty());
  }
}

// The site number becomes the decimals, so site 12000 has longitude -100.12000, which the capacity
// test expects in the last slot as -100.12. Longitudes repeat: sites 1 and 10 both lie at -100.1.
std::string manySites(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += "-100." + std::to_string(i) + " 40\n";
  return text;
}

TEST(SiteFile, TwelveThousandSitesFitAndOneMoreIsRefused) {
  ScratchDirectory directory;
  {
    writeWholeFile("sites.txt", manySites(TABLE_CAPACITY));
    ScriptedRun run("sites.txt\n0\n1\n");
    readSiteFile(*run.tables, run.console);
    EXPECT_EQ(run.tables->siteCount, TABLE_CAPACITY);
    EXPECT_EQ(run.tables->siteTable.longitude[TABLE_CAPACITY], -100.12f);
  }
  {
    writeWholeFile("sites.txt", manySites(TABLE_CAPACITY + 1));
    ScriptedRun run("sites.txt\n0\n1\n");
    RunEnd end = runEndOf([&] { readSiteFile(*run.tables, run.console); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Stopped);
    EXPECT_FALSE(end.hasReport);
    std::string transcript = run.transcript();
    // The name also appears in the preview heading, so only the text after the last question can
    // show that the refusal names the file.
    std::string refusal =
        transcript.substr(transcript.find(COLUMN_ORDER_QUESTION) + COLUMN_ORDER_QUESTION.size());
    EXPECT_NE(refusal.find("sites.txt"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("12000 sites"), std::string::npos) << refusal;
  }
}

}  // namespace
}  // namespace gridharvest
