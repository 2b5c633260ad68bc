// List-style input: every LEGAL and ILLEGAL example of the grammar in listread.h as a table
// row, then line handling between reads, the end of the input, and the reports.
#include "textio/listread.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "testing/console.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

const char* statusName(ListStatus status) {
  switch (status) {
    case ListStatus::Ok:
      return "Ok";
    case ListStatus::EndOfInput:
      return "EndOfInput";
    case ListStatus::BadInteger:
      return "BadInteger";
    case ListStatus::BadReal:
      return "BadReal";
    case ListStatus::BadRepeatCount:
      return "BadRepeatCount";
  }
  return "?";
}

// One read of `count` integers whose earlier values are 8: the values, or the first status
// that is not Ok.
std::string readIntegers(const char* text, int count = 3) {
  TextInput input = TextInput::fromText(text);
  ListRead read(input);
  std::string result;
  for (int i = 0; i < count; ++i) {
    int32_t item = 8;
    const ListStatus status = read.integer(item);
    if (status != ListStatus::Ok) return statusName(status);
    if (i > 0) result += ' ';
    result += std::to_string(item);
  }
  return result;
}

TEST(ListRead, IntegerExamples) {
  struct Case {
    const char* text;
    const char* values;
  };
  // clang-format off
  const Case cases[] = {
      {"1,,3",             "1 8 3"},
      {"3*0",              "0 0 0"},
      {"5 / 9",            "5 8 8"},
      {"1493,2000,7",      "1493 2000 7"},
      {"1493 2000 7",      "1493 2000 7"},
      {"1493\n2000\n7",    "1493 2000 7"},
      {"1493 , 2000 ,7",   "1493 2000 7"},
      {"2*,7",             "8 8 7"},
      {",2,3",             "8 2 3"},
      {", ,3",             "8 8 3"},
      {"1\n,2 3",          "1 2 3"},  // the comma only separates
      {"1  \n\n  ,2 3",    "1 2 3"},  // also after blanks and a blank line
      {"1,\n,2 3",         "1 8 2"},  // the first comma separated already: a null value
      {"1\n,,2",           "1 8 2"},
      {"1,\n2,\n3,",       "1 2 3"},  // a comma at the line end makes no null value
      {"\n   \n4 5 6 7",   "4 5 6"},
      {"-2147483648 +7 0", "-2147483648 7 0"},
      {"2*5 6",            "5 5 6"},
      {"1 2*",             "1 8 8"},
      {"2* 9",             "8 8 9"},
      {"1/",               "1 8 8"},
      {"1 2/3",            "1 2 8"},
      {"/",                "8 8 8"},
      {"5*1",              "1 1 1"},  // the repeats left over end with the read
      {"1\t2\t3",          "1 2 3"},
      {"1\r\n2\r\n3\r\n",  "1 2 3"},
      // Unreadable values.
      {"1.0",              "BadInteger"},
      {"1e3",              "BadInteger"},
      {"two",              "BadInteger"},
      {"2147483648",       "BadInteger"},
      {"-",                "BadInteger"},
      {"1-2",              "BadInteger"},
      {"'12'",             "BadInteger"},
      {"x*5",              "BadRepeatCount"},
      {"0*5",              "BadRepeatCount"},
      {"*5",               "BadRepeatCount"},
      {"3*4*5",            "BadRepeatCount"},
      {"99999999999*1",    "BadRepeatCount"},
      {"2147483648*1",     "BadRepeatCount"},  // one above the integer range
      {"+2*5",             "BadRepeatCount"},  // a count has no sign, though an integer may
      {"-2*5",             "BadRepeatCount"},
      {"02*5 6",           "5 5 6"},
      {"2147483647* 1",    "8 8 8"},
      // The input ends before every item has a value.
      {"",                 "EndOfInput"},
      {"\n  \n",           "EndOfInput"},
      {"1 2",              "EndOfInput"},
      {"1,2,",             "EndOfInput"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(readIntegers(c.text), c.values);
  }
}

TEST(ListRead, RealExamples) {
  struct Case {
    const char* text;
    float value;
  };
  // clang-format off
  const Case cases[] = {
      {"45",           45.0f},  // no implied decimals
      {"-1.5e2",       -150.0f},
      {"2.5D-1",       0.25f},
      {"1.5-3",        0.0015f},
      {"1.5+3",        1500.0f},
      {".5",           0.5f},
      {"7.",           7.0f},
      {"+0.1",         0.1f},
      {"-99.999",      -99.999f},
      {"-105.25,",     -105.25f},
      {"1.234567E+06", 1234567.0f},
      {"5.000000E-02", 0.05f},
      {"1e39",         INF},
      {"INF",          INF},
      {"-Infinity",    -INF},
      {"inf",          INF},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextInput input = TextInput::fromText(c.text);
    float item = 8.0f;
    ASSERT_EQ(ListRead(input).real(item), ListStatus::Ok);
    EXPECT_EQ(std::bit_cast<uint32_t>(item), std::bit_cast<uint32_t>(c.value)) << item;
  }
}

// Reals in a row, where a number may be followed by nulls, repeats, a slash, a word or a
// fault: the values, or the first status that is not Ok.
TEST(ListRead, RealsInARow) {
  struct Case {
    const char* text;
    const char* values;
  };
  // clang-format off
  const Case cases[] = {
      {"1.5 2.5,3.5",           "1.5 2.5 3.5"},
      {"1.5,,3.5",              "1.5 8 3.5"},
      {"1.5 2*4 5",             "1.5 4 4"},
      {"1.5 2* 5",              "1.5 8 8"},
      {"1.5 / 9",               "1.5 8 8"},
      {"1.5/9",                 "1.5 8 8"},
      {"1.5\n,2.5 3.5",         "1.5 2.5 3.5"},
      {"1.5 INF -2e1",          "1.5 inf -20"},
      {"-105.25 35.75 -99.999", "-105.25 35.75 -99.999"},
      {"1.5 x",                 "BadReal"},
      {"1.5 'a'",               "BadReal"},
      {"1.5 1.2.3 4",           "BadReal"},
      {"1.5 0*4",               "BadRepeatCount"},
      {"1.5 2",                 "EndOfInput"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    TextInput input = TextInput::fromText(c.text);
    ListRead read(input);
    std::string result;
    for (int i = 0; i < 3; ++i) {
      float item = 8.0f;
      const ListStatus status = read.real(item);
      if (status != ListStatus::Ok) {
        result = statusName(status);
        break;
      }
      if (i > 0) result += ' ';
      result += ::testing::PrintToString(item);
    }
    EXPECT_EQ(result, c.values);
  }
}

TEST(ListRead, NotANumberWordsKeepTheirSign) {
  struct Case {
    const char* text;
    bool negative;
  };
  // clang-format off
  const Case cases[] = {
      {"NaN",  false},
      {"nan",  false},
      {"+NaN", false},
      {"-NaN", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextInput input = TextInput::fromText(c.text);
    float item = 8.0f;
    ASSERT_EQ(ListRead(input).real(item), ListStatus::Ok);
    EXPECT_TRUE(std::isnan(item));
    EXPECT_EQ(std::signbit(item), c.negative);
  }
}

TEST(ListRead, UnreadableReals) {
  const char* const texts[] = {"1.2.3", "+", "-", ".", "1e", "E5", "1.5e3x", "x", "'1.5'", "--1"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TextInput input = TextInput::fromText(text);
    float item = 8.0f;
    EXPECT_EQ(ListRead(input).real(item), ListStatus::BadReal);
    EXPECT_EQ(item, 8.0f);
  }
}

TEST(ListRead, LogicalExamples) {
  struct Case {
    const char* text;
    bool value;
  };
  // clang-format off
  const Case cases[] = {
      {"t",       true},
      {"T",       true},
      {".t.",     true},
      {"true",    true},
      {".TRUE.",  true},
      {"tomato",  true},
      {"f",       false},
      {"F",       false},
      {".false.", false},
      {"y",       false},
      {"yes",     false},
      {"1",       false},
      {"x",       false},
      {".",       false},
      {"'t'",     false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TextInput input = TextInput::fromText(c.text);
    bool item = !c.value;
    ASSERT_EQ(ListRead(input).logical(item), ListStatus::Ok);
    EXPECT_EQ(item, c.value);
  }
}

TEST(ListRead, TextExamples) {
  struct Case {
    const char* text;
    const char* value;  // before the blanks that fill the 13-character item
  };
  // clang-format off
  const Case cases[] = {
      {"'data/grid.txt'",       "data/grid.txt"},
      {"data/grid.txt",         "data"},
      {"'a b/c'",               "a b/c"},
      {"'it''s'",               "it's"},
      {"\"say \"\"x\"\"\"",     "say \"x\""},
      {"\"it's\"",              "it's"},
      {"''",                    ""},
      {"'two\nlines'",          "twolines"},
      {"'a\n\n''b'''",          "a'b'"},
      {"grid.txt extra",        "grid.txt"},
      {"a,b",                   "a"},
      {"  \n\t  grid.txt",      "grid.txt"},
      {"'1234567890123456789'", "1234567890123"},  // cut to the item
      {"2*'ab'",                "ab"},
      {"'ab'cd",                "ab"},
      {"'a*b'",                 "a*b"},  // no repeat count inside delimiters
      {"2*'a*b'",               "a*b"},
      // What ends an undelimited value: a blank, a comma, a slash, the line end; nothing else.
      {"a/b",                   "a"},
      {"a;b:c\\d e",            "a;b:c\\d"},
      {"a'b\"c",                "a'b\"c"},  // delimiters only delimit at a value's start
      {"ab\ncd",                "ab"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    TextInput input = TextInput::fromText(c.text);
    std::string item(13, '?');
    ASSERT_EQ(ListRead(input).text(item), ListStatus::Ok);
    std::string expected = c.value;
    expected.resize(13, ' ');
    EXPECT_EQ(item, expected);
  }
}

TEST(ListRead, TextThatNeverCloses) {
  TextInput input = TextInput::fromText("'open\nstill open\n");
  std::string item(4, '?');
  EXPECT_EQ(ListRead(input).text(item), ListStatus::EndOfInput);
}

TEST(ListRead, TextWithAnAsteriskIsARepeatCount) {
  TextInput input = TextInput::fromText("a*b");
  std::string item(4, '?');
  EXPECT_EQ(ListRead(input).text(item), ListStatus::BadRepeatCount);
}

// Items of different kinds in one read, with a repeated value serving each kind.
TEST(ListRead, MixedItemsShareOneRead) {
  TextInput input = TextInput::fromText("lon lat 1900\n 1901 1902\n-105.25 35.75 3*-99.999 junk\n");
  ListRead header(input);
  std::string lon(4, '?');
  std::string lat(4, '?');
  int32_t years[3] = {};
  ASSERT_EQ(header.text(lon), ListStatus::Ok);
  ASSERT_EQ(header.text(lat), ListStatus::Ok);
  for (int32_t& year : years) ASSERT_EQ(header.integer(year), ListStatus::Ok);
  EXPECT_EQ(lon, "lon ");
  EXPECT_EQ(lat, "lat ");
  EXPECT_EQ(years[0], 1900);
  EXPECT_EQ(years[2], 1902);

  ListRead row(input);
  float values[5] = {};
  for (float& value : values) ASSERT_EQ(row.real(value), ListStatus::Ok);
  EXPECT_EQ(values[0], -105.25f);
  EXPECT_EQ(values[1], 35.75f);
  EXPECT_EQ(values[4], -99.999f);
  std::string word(4, '?');
  EXPECT_EQ(row.text(word), ListStatus::Ok);
  EXPECT_EQ(word, "junk");

  int32_t nothing = 8;
  EXPECT_EQ(ListRead(input).integer(nothing), ListStatus::EndOfInput);
}

// Each read starts at a new line; what its last line still holds is discarded.
TEST(ListRead, NextReadStartsOnTheNextLine) {
  TextInput input = TextInput::fromText("1 2\n\n3 4\n'a\nb' 5\n6\n");
  int32_t value = 0;
  ASSERT_EQ(ListRead(input).integer(value), ListStatus::Ok);
  EXPECT_EQ(value, 1);
  ASSERT_EQ(ListRead(input).integer(value), ListStatus::Ok);
  EXPECT_EQ(value, 3);
  std::string text(2, '?');
  ASSERT_EQ(ListRead(input).text(text), ListStatus::Ok);
  EXPECT_EQ(text, "ab");
  ASSERT_EQ(ListRead(input).integer(value), ListStatus::Ok);
  EXPECT_EQ(value, 6);  // the 5 went with the line that the text value ended on
  EXPECT_EQ(ListRead(input).integer(value), ListStatus::EndOfInput);
  EXPECT_EQ(value, 6);
}

TEST(ListRead, RequireItemRaisesTheMatchingReport) {
  struct Case {
    ListStatus status;
    const char* file;  // empty: the console
    ReportKind kind;
  };
  // clang-format off
  const Case cases[] = {
      {ListStatus::EndOfInput,     "",         ReportKind::PastEndOfFile},
      {ListStatus::EndOfInput,     "grid.txt", ReportKind::PastEndOfFile},
      {ListStatus::BadInteger,     "",         ReportKind::UnreadableConsole},
      {ListStatus::BadReal,        "",         ReportKind::UnreadableConsole},
      {ListStatus::BadRepeatCount, "",         ReportKind::UnreadableConsole},
      {ListStatus::BadInteger,     "grid.txt", ReportKind::UnreadableRecord},
      {ListStatus::BadReal,        "grid.txt", ReportKind::UnreadableRecord},
      {ListStatus::BadRepeatCount, "grid.txt", ReportKind::UnreadableRecord},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << statusName(c.status) << " '" << c.file << "'");
    const TextInput input = TextInput::fromText("", c.file);
    const RunEnd end = testing::runEndOf([&] { requireItem(c.status, input); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_TRUE(end.hasReport);
    EXPECT_EQ(end.kind, c.kind);
    EXPECT_EQ(end.operation, Operation::Read);
    EXPECT_EQ(end.subject, c.file);
    EXPECT_EQ(end.aboutConsole, std::string_view(c.file).empty());
  }
  const TextInput input = TextInput::fromText("");
  EXPECT_NO_THROW(requireItem(ListStatus::Ok, input));
}

}  // namespace
}  // namespace gridharvest
