// Fixed-width input: fields and the comma rule, integer fields, real fields with implied
// decimals and every exponent form, correct rounding against the C library, text lines.
#include "textio/fixedread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/bitparallel.h"

namespace gridharvest {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

std::string show(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (bits %08x)", static_cast<double>(value),
                std::bit_cast<uint32_t>(value));
  return text;
}

TEST(FieldCursor, WidthsCommasAndColumnSkips) {
  // Each step: a width to take, or a negative number -n for a skip to column n.
  struct Case {
    const char* line;
    std::vector<int> steps;
    std::vector<std::string> fields;
  };
  // clang-format off
  const Case cases[] = {
      {" 1500  -1.234   0.500", {5, 8, 8},      {" 1500", "  -1.234", "   0.500"}},
      {" 1500  -1.234",         {5, 8, 8, 8},   {" 1500", "  -1.234", "", ""}},  // past the end
      {" 1500  -1.2",           {5, 8},         {" 1500", "  -1.2"}},
      {"45,9",                  {6, 6},         {"45", "9"}},  // the comma ends the field
      {"1,,2,",                 {4, 4, 4, 4},   {"1", "", "2", ""}},
      {"ab,cd",                 {2, 2, 2},      {"ab", "", "cd"}},  // comma right at a field start
      {"abc,def",               {2, 2, 3},      {"ab", "c", "def"}},
      {"123456789",             {-4, 3, -1, 2}, {"456", "12"}},  // skips go both ways
      {"12345",                 {-9, 3},        {""}},  // beyond the end: at its end
      {"12345",                 {0, 2},         {"", "12"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    FieldCursor cursor(c.line);
    std::vector<std::string> fields;
    for (const int step : c.steps) {
      if (step < 0) {
        cursor.skipToColumn(-step);
      } else {
        fields.emplace_back(cursor.take(step));
      }
    }
    EXPECT_EQ(fields, c.fields);
  }
}

TEST(IntegerField, BlanksSignsAndRange) {
  struct Case {
    const char* field;
    FieldStatus status;
    int32_t value;  // 77 where the field is refused: the value stays as it was
  };
  // clang-format off
  const Case cases[] = {
      {"",                     FieldStatus::Ok,         0},
      {"     ",                FieldStatus::Ok,         0},
      {" 1500",                FieldStatus::Ok,         1500},
      {"1 5",                  FieldStatus::Ok,         15},  // inner blanks are ignored
      {"15  ",                 FieldStatus::Ok,         15},
      {"-5",                   FieldStatus::Ok,         -5},
      {"- 5",                  FieldStatus::Ok,         -5},
      {"+7",                   FieldStatus::Ok,         7},
      {"007",                  FieldStatus::Ok,         7},
      {"2147483647",           FieldStatus::Ok,         2147483647},
      {"-2147483648",          FieldStatus::Ok,         INT32_MIN},
      {"2147483648",           FieldStatus::BadInteger, 77},
      {"-2147483649",          FieldStatus::BadInteger, 77},
      {"99999999999999999999", FieldStatus::BadInteger, 77},
      {"1.0",                  FieldStatus::BadInteger, 77},
      {"1e3",                  FieldStatus::BadInteger, 77},
      {"-",                    FieldStatus::BadInteger, 77},
      {"+",                    FieldStatus::BadInteger, 77},
      {"--5",                  FieldStatus::BadInteger, 77},
      {"5-",                   FieldStatus::BadInteger, 77},
      {"a",                    FieldStatus::BadInteger, 77},
      {"15x",                  FieldStatus::BadInteger, 77},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    int32_t value = 77;
    EXPECT_EQ(parseIntegerField(c.field, value), c.status);
    EXPECT_EQ(value, c.value);
  }
}

TEST(RealField, ImpliedDecimalsAndExponents) {
  struct Case {
    const char* field;
    int decimals;
    float value;
  };
  // clang-format off
  const Case cases[] = {
      // Implied decimals: the last d digits of a mantissa without a point.
      {"4550",                           2, 45.50f},
      {"  45",                           2, 0.45f},
      {"1 5",                            2, 0.15f},
      {"5",                              2, 0.05f},
      {"-5",                             2, -0.05f},
      {"1234",                           3, 1.234f},
      {"   -1234",                       3, -1.234f},
      {"  -99999",                       3, -99.999f},
      {"12",                             0, 12.0f},
      // A point overrules them.
      {"45.5",                           2, 45.5f},
      {"  -1.234",                       3, -1.234f},
      {" -99.999",                       3, -99.999f},
      {"   0.500",                       3, 0.5f},
      {"   -.5",                         3, -0.5f},
      {"7.",                             3, 7.0f},
      {"+7.25",                          1, 7.25f},
      // Blank fields read as zero.
      {"",                               2, 0.0f},
      {"        ",                       3, 0.0f},
      // Exponents: a letter, or a sign after the digits; implied decimals come first.
      {"4.5E2",                          2, 450.0f},
      {"4.5e+2",                         2, 450.0f},
      {"4.5D2",                          2, 450.0f},
      {"4.5d-1",                         2, 0.45f},
      {"4.5+2",                          2, 450.0f},
      {"4.5-2",                          2, 0.045f},
      {"45E2",                           2, 45.0f},
      {"45-2",                           2, 0.0045f},
      {"1.5 E 3",                        0, 1500.0f},
      {"1.5e00000000000000000003",       0, 1500.0f},
      // Many digits, tiny and huge numbers.
      {"0.1000000000000000000000000001", 0, 0.1f},
      {"123456789012345678901234567890", 0, 1.23456789e29f},
      {"16777217",                       0, 16777216.0f},  // halfway: ties to even
      {"16777219",                       0, 16777220.0f},
      {"3.4028235e38",                   0, std::numeric_limits<float>::max()},
      {"1.17549435e-38",                 0, std::numeric_limits<float>::min()},
      {"1.4e-45",                        0, std::numeric_limits<float>::denorm_min()},
      {"1e39",                           0, INF},
      {"-1e39",                          0, -INF},
      {"1e99999999999999",               0, INF},
      {"0e99999999999999",               0, 0.0f},
      {"1e-99999999999999",              0, 0.0f},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.field << "\" d=" << c.decimals);
    float value = 77.0f;
    ASSERT_EQ(parseRealField(c.field, c.decimals, value), FieldStatus::Ok);
    EXPECT_EQ(show(value), show(c.value));
  }
}

TEST(RealField, ZeroKeepsItsSign) {
  struct Case {
    const char* field;
    bool negative;
  };
  // clang-format off
  const Case cases[] = {
      {"0",      false},
      {"-0",     true},
      {"-0.000", true},
      {"-1e-60", true},  // below the smallest float
      {"  ",     false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    float value = 77.0f;
    ASSERT_EQ(parseRealField(c.field, 3, value), FieldStatus::Ok);
    EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(std::signbit(value), c.negative);
  }
}

TEST(RealField, TextThatIsNoNumberIsRefused) {
  const char* const fields[] = {
      "1.5.2", "+",  "-",      ".",      "-.",  "1e",  "1e+", "1E-", "E5",  "e",   "1+",  "1.5-",
      "x",     "1x", "1.5e3.", "1.5e3e", "--5", "+-5", "1,5", "NaN", "INF", "1..", "5 x", "1.0/",
  };
  for (const char* field : fields) {
    SCOPED_TRACE(field);
    float value = 77.0f;
    EXPECT_EQ(parseRealField(field, 3, value), FieldStatus::BadReal);
    EXPECT_EQ(value, 77.0f);
  }
}

// The reference reading, built the plain way: the decimal point put into the digits where the
// implied decimals say, then the C library's correctly rounded conversion.
struct Reference {
  std::string field;
  std::string canonical;
  int decimals;
};

// Both conversions of the library must agree, except where the number is beyond the float
// range: from_chars then refuses it, while strtof gives an infinity or a zero.
float libraryValue(const std::string& canonical) {
  float fromChars = 0.0f;
  const auto result =
      std::from_chars(canonical.data(), canonical.data() + canonical.size(), fromChars);
  const float fromStrtof = std::strtof(canonical.c_str(), nullptr);
  EXPECT_EQ(result.ptr, canonical.data() + canonical.size()) << canonical;
  if (result.ec != std::errc::result_out_of_range) {
    EXPECT_EQ(std::bit_cast<uint32_t>(fromChars), std::bit_cast<uint32_t>(fromStrtof)) << canonical;
  }
  return fromStrtof;
}

Reference randomField(std::mt19937_64& random) {
  auto pick = [&](int count) { return static_cast<int>(random() % static_cast<uint64_t>(count)); };
  const int digitCount = pick(4) == 0 ? 1 + pick(30) : 1 + pick(9);
  std::string digits;
  for (int i = 0; i < digitCount; ++i) digits += static_cast<char>('0' + pick(10));
  const bool negative = pick(2) == 0;
  const bool point = pick(2) == 0;
  const int pointAt = pick(digitCount + 1);
  const int decimals = pick(5);
  const int exponentForm = pick(5);  // 0 1: none; 2: E or D letter; 3: e with sign; 4: sign only
  const int exponent = pick(3) == 0 ? pick(81) - 40 : pick(21) - 10;

  Reference r;
  r.decimals = decimals;
  r.field = negative ? "-" : (pick(4) == 0 ? "+" : "");
  std::string mantissa = digits;
  if (point) mantissa.insert(static_cast<std::size_t>(pointAt), ".");
  r.field += mantissa;
  if (exponentForm == 2) r.field += (pick(2) ? "E" : "D") + std::to_string(exponent);
  if (exponentForm == 3)
    r.field += (exponent < 0 ? "e-" : "e+") + std::to_string(std::abs(exponent));
  if (exponentForm == 4) r.field += (exponent < 0 ? "-" : "+") + std::to_string(std::abs(exponent));
  // Blanks ahead of the field and now and then inside it.
  if (pick(3) == 0)
    r.field.insert(1 + static_cast<std::size_t>(pick(static_cast<int>(r.field.size()))), " ");
  r.field.insert(0, static_cast<std::size_t>(pick(4)), ' ');

  std::string placed = digits;
  if (!point) {
    // Without a point the last `decimals` digits are decimals; zeros fill on the left.
    if (static_cast<int>(placed.size()) < decimals) {
      placed.insert(0, static_cast<std::size_t>(decimals) - placed.size(), '0');
    }
    placed.insert(placed.size() - static_cast<std::size_t>(decimals), ".");
  } else {
    placed = mantissa;
  }
  r.canonical = (negative ? "-" : "") + placed;
  if (r.canonical.back() == '.') r.canonical += '0';
  if (placed.front() == '.') r.canonical.insert(negative ? 1 : 0, "0");
  if (exponentForm >= 2) r.canonical += "e" + std::to_string(exponent);
  return r;
}

TEST(RealField, RandomFieldsMatchTheLibraryConversion) {
  std::mt19937_64 random(20240611);
  int mismatches = 0;
  for (int i = 0; i < 300000 && mismatches < 10; ++i) {
    const Reference r = randomField(random);
    float value = 77.0f;
    ASSERT_EQ(parseRealField(r.field, r.decimals, value), FieldStatus::Ok) << '"' << r.field << '"';
    const float expected = libraryValue(r.canonical);
    if (std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(expected)) {
      ++mismatches;
      ADD_FAILURE() << '"' << r.field << "\" d=" << r.decimals << " read " << show(value)
                    << ", library reads " << r.canonical << " as " << show(expected);
    }
  }
}

// The common record values: at most 5 digits and 3 decimals, in 8 columns, point or none.
TEST(RealField, EveryRecordValueMatchesTheLibraryConversion) {
  char digitsOnly[16];
  char withPoint[16];
  char canonical[16];
  for (int magnitude = 0; magnitude <= 99999; ++magnitude) {
    for (const int sign : {1, -1}) {
      if (magnitude == 0 && sign < 0) continue;  // an integer zero has no sign
      std::snprintf(digitsOnly, sizeof digitsOnly, "%8d", sign * magnitude);
      std::snprintf(canonical, sizeof canonical, "%s%d.%03d", sign < 0 ? "-" : "", magnitude / 1000,
                    magnitude % 1000);
      std::snprintf(withPoint, sizeof withPoint, "%8s", canonical);
      const float expected = std::strtof(canonical, nullptr);
      for (const char* field : {digitsOnly, withPoint}) {
        float value = 0.0f;
        ASSERT_EQ(parseRealField(field, 3, value), FieldStatus::Ok) << field;
        ASSERT_EQ(show(value), show(expected)) << field;
      }
    }
  }
}

// Decimal texts at, just below and just above the midpoint of two neighbouring floats: the
// cases where a conversion that rounds twice or drops digits goes wrong.
TEST(RealField, NearHalfwayTextsRoundCorrectly) {
  std::mt19937 random(777);
  std::uniform_real_distribution<float> exponents(-40.0f, 38.0f);
  int mismatches = 0;
  for (int i = 0; i < 20000 && mismatches < 10; ++i) {
    const float low =
        std::pow(10.0f, exponents(random)) * (1.0f + static_cast<float>(random() % 1000) / 1000.0f);
    if (!std::isfinite(low) || low == 0.0f) continue;
    const float high = std::nextafter(low, INF);
    if (!std::isfinite(high)) continue;
    const double middle = (static_cast<double>(low) + static_cast<double>(high)) / 2;  // exact
    char exact[160];
    std::snprintf(exact, sizeof exact, "%.110e", middle);  // every digit of the midpoint
    std::string text = exact;
    const std::size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    while (mantissa.back() == '0') mantissa.pop_back();
    const std::string exponent = text.substr(e);
    std::vector<std::string> variants = {mantissa + exponent,
                                         mantissa + "0000000000000000000001" + exponent};
    // Just below: the midpoint with its last digit lowered by one.
    std::string below = mantissa;
    std::size_t last = below.size() - 1;
    while (below[last] == '0') below[last--] = '9';
    if (below[last] != '.') {
      --below[last];
      variants.push_back(below + "999" + exponent);
    }
    // The same digits as an implied-decimal field.
    std::string digitsOnly = mantissa;
    digitsOnly.erase(1, 1);
    for (const std::string& variant : variants) {
      float value = 0.0f;
      ASSERT_EQ(parseRealField(variant, 0, value), FieldStatus::Ok) << variant;
      const float expected = libraryValue(variant);
      if (std::bit_cast<uint32_t>(value) != std::bit_cast<uint32_t>(expected)) {
        ++mismatches;
        ADD_FAILURE() << variant << " read " << show(value) << ", library " << show(expected);
      }
    }
    const int fraction = static_cast<int>(digitsOnly.size()) - 1;
    const std::string implied = digitsOnly + exponent;
    float value = 0.0f;
    ASSERT_EQ(parseRealField(implied, fraction, value), FieldStatus::Ok) << implied;
    EXPECT_EQ(show(value), show(libraryValue(variants[0]))) << implied << " d=" << fraction;
  }
}

// Eight characters drawn from `alphabet`.
std::string randomCharacters(std::mt19937_64& random, std::string_view alphabet) {
  std::string field(8, ' ');
  for (char& character : field) character = alphabet[random() % alphabet.size()];
  return field;
}

// A number of up to seven digits with 0 to `scales` - 1 decimals, written by one of `shapes`
// (printf formats); a shape may write it in more than eight columns.
std::string randomNumber(std::mt19937_64& random, std::span<const char* const> shapes, int scales) {
  const double value =
      (static_cast<double>(random() % 2000001) - 1000000.0) /
      std::pow(10.0, static_cast<double>(random() % static_cast<unsigned>(scales)));
  char text[32];
  std::snprintf(text, sizeof text, shapes[random() % shapes.size()], value);
  return text;
}

// Eight-column fields have a reading of their own; a blank in front makes a nine-column field
// with the same meaning that never takes it: the plain-form reading or, for any other form, the
// full scan. Both must agree on every field, valid or not: random fields from characters that
// numbers are made of, and from the usual forms.
TEST(RealField, EightColumnReadingAgreesWithTheGeneralOne) {
  std::mt19937_64 random(99);
  const std::string alphabet = "0123456789       --..+,eEdDx";
  const char* const shapes[] = {"%8.3f", "%8.0f", "%8.1f", "%8.5f", "%-8.3f", "%08.3f", "%8.7f"};
  for (int i = 0; i < 400000; ++i) {
    const std::string eight =
        i % 2 == 0 ? randomCharacters(random, alphabet) : randomNumber(random, shapes, 8);
    if (eight.size() != 8) continue;
    const int decimals = static_cast<int>(random() % 12);
    const std::string nine = " " + eight;
    float fast = 77.0f;
    float general = 77.0f;
    const FieldStatus fastStatus = parseRealField(eight, decimals, fast);
    const FieldStatus generalStatus = parseRealField(nine, decimals, general);
    ASSERT_EQ(fastStatus, generalStatus) << '"' << eight << "\" d=" << decimals;
    ASSERT_EQ(show(fast), show(general)) << '"' << eight << "\" d=" << decimals;
  }
}

// A run of fields read in one call gives what reading them one by one gives: the same values,
// the same fault at the same field, and the cursor at the same column afterwards.
void expectRunLikeSingleFields(std::string_view line, int width, int count, int decimals) {
  std::vector<float> run(static_cast<std::size_t>(count), 77.0f);
  std::vector<float> single(run);
  FieldCursor runCursor(line);
  FieldCursor singleCursor(line);
  const FieldStatus runStatus = runCursor.takeReals(width, decimals, run);
  FieldStatus singleStatus = FieldStatus::Ok;
  for (float& value : single) {
    singleStatus = parseRealField(singleCursor.take(width), decimals, value);
    if (singleStatus != FieldStatus::Ok) break;
  }
  ASSERT_EQ(runStatus, singleStatus);
  for (std::size_t i = 0; i < run.size(); ++i) ASSERT_EQ(show(run[i]), show(single[i])) << i;
  if (runStatus == FieldStatus::Ok) {
    ASSERT_EQ(runCursor.take(100), singleCursor.take(100));
  }
}

TEST(RealField, RunOfFieldsReadsLikeSingleFields) {
  struct Case {
    const char* line;
    int width;
    int count;
  };
  // clang-format off
  const Case cases[] = {
      {"  -1.234   0.500 -99.999   -1234",    8, 4},
      {"  -1.234   0.500 -99.999   -1234xyz", 8, 4},  // characters after the fields taken
      {"  -1.234   0.500",                    8, 4},  // the line ends: blank fields
      {"  -1.234   0.5",                      8, 3},  // a short last field
      {"  -1.234,",                           8, 3},  // a comma ends the line
      {"  -1.234  45,9   0.500",              8, 3},  // a comma ends a field early
      {"  -1.234      1e2 +12.000   1.2.3",   8, 5},  // general forms, then a fault
      {"  -1.234   x.500 -99.999",            8, 3},
      {" 1 2 3 4 5 6",                        2, 6},
      {"        ",                            8, 1},
      {"",                                    8, 2},
      // Groups of four fields with one field of another form in every place.
      {"   1.000   2.000   3.000   4.000   5.000   6.000   7.000   8.000   9.000", 8, 9},
      {"   1.000   2.000   3.000     1e2   5.000   6.000   7.000   8.000   9.000", 8, 9},
      {"   1.000   2.000   3.000    4.00   5.000 6.000,7   7.000   8.000   9.000", 8, 9},
      {"   1.000   2.000 3 . 000   4.000   5.000   6.000   7.000   8.000", 8, 8},
      {"   1.000   2.000   3.000   4.000   5.000   6.000   7.00x   8.000   9.000", 8, 9},
      {"        -1.000   2.000   3.000   4.000   5.000", 8, 6},  // a blank field, then a shift
      {"16777216167772171677721599999999   1.000   2.000   3.000   4.000", 8, 8},  // 2^24
      {"  -0.000 -0000.0     -.5      5.   0.000 1234567 .123456 -123456", 8, 8},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    for (const int decimals : {0, 3, 7, 8})
      expectRunLikeSingleFields(c.line, c.width, c.count, decimals);
  }
}

// Random records: fields in the usual forms with now and then one of random characters that
// numbers are made of, read as runs of every length. They try the four-at-once reading above
// all; without it a run is read field by field, as it is compared.
TEST(RealField, RandomRecordsReadLikeSingleFields) {
#ifdef GRIDHARVEST_AVX2
  if (!bitparallel::hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
#else
  GTEST_SKIP() << "no four-at-once reading in this build";
#endif
  std::mt19937_64 random(2026);
  const std::string alphabet = "0123456789       --..+,eEx";
  const char* const shapes[] = {"%8.3f", "%8.3f", "%8.3f", "%8.0f", "%8.1f", "%8.5f", "%-8.3f"};
  for (int record = 0; record < 20000; ++record) {
    std::string line;
    const int fields = static_cast<int>(random() % 40);
    const int oddOnes = static_cast<int>(random() % 4);  // 0: no field of random characters
    for (int field = 0; field < fields; ++field) {
      std::string text = oddOnes > 0 && random() % 64 < static_cast<unsigned>(oddOnes)
                             ? randomCharacters(random, alphabet)
                             : randomNumber(random, shapes, 6);
      line += text.size() == 8 ? text : " -99.999";
    }
    const int count = static_cast<int>(random() % (static_cast<unsigned>(fields) + 3));
    SCOPED_TRACE(line);
    expectRunLikeSingleFields(line, 8, count, static_cast<int>(random() % 9));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Words of a line of numbers: the usual forms of a list-style write, the forms only the
// scanner reads, and the words left for the list-style read.
TEST(NumberWords, WordsReadAsTheirFieldsAndOtherItemsAreLeft) {
  struct Case {
    std::string_view line;
    bool read;
    float expected;
    std::size_t at;  // just past the word
  };
  const Case cases[] = {
      {"  -1.76056 9", true, -1.76056f, 10},
      {"-5.794327E-02", true, -0.05794327f, 13},
      {"0.105544", true, 0.105544f, 8},
      {"+3", true, 3.0f, 2},
      {"1.5D+03 ", true, 1500.0f, 7},
      {"2.5e3", true, 2500.0f, 5},
      {"1.0-2", true, 0.01f, 5},  // a sign for an exponent: the scanner's
      {"1234567890123456789012", true, 1234567890123456789012.0f, 22},
      {"7.1e-50", true, 0.0f, 7},
      {"-7.1e50", true, -INF, 7},
      {"123456789", true, 123456789.0f, 9},
      {"1e111111111111111", true, INF, 17},  // an exponent too long for the short way
      {"-1e-111111111111111", true, -0.0f, 19},
      {"1e", false, 0, 0},
      {"-", false, 0, 0},
      {".", false, 0, 0},
      {"1.2.3", false, 0, 0},
      {"1,2", false, 0, 0},
      {"3*1.0", false, 0, 0},
      {"1.0/", false, 0, 0},
      {"'a'", false, 0, 0},
      {"   ", false, 0, 0},
  };
  for (const Case& c : cases) {
    float value = 77.0f;
    std::size_t at = 0;
    EXPECT_EQ(parseNumberWord(c.line, at, value), c.read) << '"' << c.line << '"';
    if (c.read) {
      EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.expected))
          << '"' << c.line << "\" read " << show(value);
      EXPECT_EQ(at, c.at) << '"' << c.line << '"';
    } else {
      EXPECT_EQ(value, 77.0f) << '"' << c.line << '"';
    }
  }
  float zero = 1.0f;
  std::size_t at = 0;
  ASSERT_TRUE(parseNumberWord("-0.000", at, zero));
  EXPECT_TRUE(std::signbit(zero));
}

// Words of every form against the library's conversion of the same number.
TEST(NumberWords, RandomWordsMatchTheLibraryConversion) {
  std::mt19937_64 random(20261216);
  int checked = 0;
  while (checked < 100000) {
    const Reference r = randomField(random);
    std::string word = r.field.substr(r.field.find_first_not_of(' '));
    // Words have no blanks inside and no implied decimals.
    if (r.decimals != 0 || word.find(' ') != std::string::npos) continue;
    ++checked;
    const std::string line = "  " + word + "  ";
    float value = 0.0f;
    std::size_t at = 0;
    ASSERT_TRUE(parseNumberWord(line, at, value)) << '"' << word << '"';
    EXPECT_EQ(at, 2 + word.size());
    const float expected = libraryValue(r.canonical);
    ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected))
        << '"' << word << "\" read " << show(value) << ", library reads " << r.canonical;
  }
}

TEST(NumberWords, RunOfWordsFillsEveryStrideAndStopsAtTheFirstOtherItem) {
  float values[9];
  std::fill(std::begin(values), std::end(values), 5.0f);
  std::size_t at = 0;
  const std::string_view line = " 1.5 -2 3.0E1 4,5 6";
  EXPECT_EQ(parseNumberWords(line, at, values, 3, 3), 3u);
  EXPECT_EQ(values[0], 1.5f);
  EXPECT_EQ(values[3], -2.0f);
  EXPECT_EQ(values[6], 30.0f);
  EXPECT_EQ(values[1], 5.0f);  // between the strides: untouched
  EXPECT_EQ(at, 13u);
  // The comma's word is left, with `at` past the last word read.
  EXPECT_EQ(parseNumberWords(line, at, values, 1, 2), 0u);
  EXPECT_EQ(at, 13u);
  at = 0;
  EXPECT_EQ(parseNumberWords("1 2", at, values, 1, 5), 2u);  // the line ends first
  EXPECT_EQ(at, 3u);
}

TEST(TextLine, ItemTakesTheLineStartOrBlanks) {
  TextInput input = TextInput::fromText("abcdefgh\nab\n\n\tx\n");
  const char* const expected[] = {"abcde", "ab   ", "     ", "     "};
  for (const char* item : expected) {
    char field[5] = {'?', '?', '?', '?', '?'};
    ASSERT_TRUE(readTextLine(input, field));
    EXPECT_EQ(std::string(field, 5), item);
  }
  char field[2] = {'?', '?'};
  EXPECT_FALSE(readTextLine(input, field));
  EXPECT_EQ(std::string(field, 2), "??");
}

}  // namespace
}  // namespace gridharvest
