// The run record's writer and reader: strings escaped as JSON needs them and read back to the
// very bytes, a whole record read back to its fields, and every malformed text refused with
// a reason rather than half read.
#include "runformats/runrecord.h"

#include <gtest/gtest.h>

#include <string>

namespace gridharvest {
namespace {

TEST(JsonString, EscapesWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"grid.txt", "\"grid.txt\""},
      {"", "\"\""},
      {"say \"x\"", "\"say \\\"x\\\"\""},
      {"C:\\atlas", "\"C:\\\\atlas\""},
      {"two\nlines\ttab\rcr", "\"two\\nlines\\ttab\\rcr\""},
      {std::string("nul\0end", 7), "\"nul\\u0000end\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"a/b", "\"a/b\""},                                            // a slash needs no escape
      {"K\xc3\xb6ln \xe2\x82\xac", "\"K\xc3\xb6ln \xe2\x82\xac\""},  // UTF-8 passes as it is
  };
  for (const Case& c : cases) EXPECT_EQ(jsonString(c.text), c.json) << c.json;
}

// The tests below search the written text for these values, such as "NADA", "recon.txt", 2 and
// 11396, and replace them, so a value changed here must be changed there too.
RunRecord sampleRecord() {
  RunRecord record;
  record.program = "gridharvest-extract";
  record.programVersion = "1.0.0";
  record.date = "2027-01-04T22:20:00Z";
  // The quote, backslash and newline in the file name make the round trip depend on escaping, here
  // and in the input's path.
  record.commandLine = {"--grid", "we\"ird\\name\n.txt", "--region", "-106/-104/39/41"};
  record.inputs = {{"grid", "we\"ird\\name\n.txt", 6600}, {"reconstruction", "recon.txt", 123456}};
  record.atlas = "NADA";
  record.mode = "region";
  record.region = "-106/-104/39/41";
  record.every = 2;
  record.years = {1990, 2005};
  // A negative first year checks that the minus sign survives.
  record.anomalies = RunRecordYears{-50, 1980};
  // The three counts differ, so a reader that mixed up their keys would be caught.
  record.cellsFound = 11396;
  record.cellsTooFew = 12;
  record.cellsNoSpread = 1;
  return record;
}

TEST(RunRecord, ReadsBackEveryField) {
  const RunRecord written = sampleRecord();
  std::string error;
  const std::optional<RunRecord> read = readRunRecord(runRecordText(written), error);
  // Stops the test on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->program, written.program);
  EXPECT_EQ(read->date, written.date);
  EXPECT_EQ(read->commandLine, written.commandLine);
  ASSERT_EQ(read->inputs.size(), 2u);
  EXPECT_EQ(read->inputs[0].path, "we\"ird\\name\n.txt");
  EXPECT_EQ(read->inputs[1].bytes, 123456);
  EXPECT_EQ(read->region, "-106/-104/39/41");
  EXPECT_EQ(read->every, 2);
  EXPECT_EQ(read->years.first, 1990);
  ASSERT_TRUE(read->anomalies);
  EXPECT_EQ(read->anomalies->first, -50);
  EXPECT_EQ(read->cellsFound, 11396);
  EXPECT_EQ(read->cellsTooFew, 12);
  EXPECT_EQ(read->cellsNoSpread, 1);
}

TEST(RunRecord, ReadsEscapesItNeverWritesAndIgnoresUnknownKeys) {
  std::string text = runRecordText(sampleRecord());
  text.replace(text.find("\"NADA\""), 6, "\"\\u004e\\u0041DA\", \"later\": [1, {\"x\": null}]");
  text.replace(text.find("\"recon.txt\""), 11, "\"r\\u00e9con\\ud83d\\ude00.txt\"");
  std::string error;
  const std::optional<RunRecord> read = readRunRecord(text, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(read->atlas, "NADA");
  // The literal is split because the c of "con" is a hex digit and would be taken into the \xa9
  // escape.
  EXPECT_EQ(read->inputs[1].path,
            "r\xc3\xa9"
            "con\xf0\x9f\x98\x80.txt");
}

TEST(RunRecord, RefusesWhatIsNoRecord) {
  const std::string good = runRecordText(sampleRecord());
  // Changes the first match in a fresh copy of the good text. If the match is absent, replace
  // throws std::out_of_range, so an edit can't silently do nothing.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  // Each edit breaks one thing. The 100 brackets are balanced, so only their depth is at fault,
  // and the misspelt "yeras" is an unknown key, which leaves "years" missing.
  const Case cases[] = {
      {"empty", "", "no JSON"},
      {"cut", good.substr(0, good.size() / 2), "no JSON"},
      {"trailing comma", edited("\"no_spread\": 1}", "\"no_spread\": 1,}"), "no JSON"},
      {"text after", good + "{}", "text after the record"},
      {"leading zero", edited("\"every\": 2", "\"every\": 02"), "leading zero"},
      {"fraction", edited("\"every\": 2", "\"every\": 2.5"), "no integer"},
      {"lone surrogate", edited("\"NADA\"", "\"\\udc00\""), "lone low surrogate"},
      {"raw control", edited("\"NADA\"", "\"NA\tDA\""), "control character"},
      {"deep", std::string(100, '[') + std::string(100, ']'), "nesting too deep"},
      {"other format", edited("gridharvest run record", "other"), "not a gridharvest run record"},
      {"other version", edited("\"version\": 1", "\"version\": 2"), "not a gridharvest run record"},
      {"count as text", edited("\"cells_found\": 11396", "\"cells_found\": \"11396\""),
       "\"cells_found\" is missing or wrong"},
      {"no years", edited("\"years\"", "\"yeras\""), "\"years\" is missing or wrong"},
      {"other mode", edited("\"mode\": \"region\"", "\"mode\": \"box\""), "neither region"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(readRunRecord(c.text, error));
    // The reason need only occur somewhere in the message, which may say more.
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace gridharvest
