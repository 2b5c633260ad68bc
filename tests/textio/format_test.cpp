#include "textio/format.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tables/tables.h"
#include "textio/bitparallel.h"

namespace gridharvest {
namespace {

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();
constexpr float LARGEST = std::numeric_limits<float>::max();
constexpr float SMALLEST_NORMAL = std::numeric_limits<float>::min();
constexpr float SMALLEST = std::numeric_limits<float>::denorm_min();

// Each helper formats into a buffer filled with a guard byte and checks that the formatter
// returns the width (or the length) it reports and writes nothing beyond it.
constexpr char GUARD = '#';

std::string fixedInteger(int32_t value, int width) {
  char buffer[80];
  std::memset(buffer, GUARD, sizeof buffer);
  int length = formatFixedInteger(buffer, value, width);
  EXPECT_EQ(length, width);
  EXPECT_EQ(buffer[length], GUARD);
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string fixedReal(float value, int width, int decimals) {
  char buffer[80];
  std::memset(buffer, GUARD, sizeof buffer);
  int length = formatFixedReal(buffer, value, width, decimals);
  EXPECT_EQ(length, width);
  EXPECT_EQ(buffer[length], GUARD);
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string digits(int32_t value) {
  char buffer[INTEGER_MAX + 1];
  std::memset(buffer, GUARD, sizeof buffer);
  int length = formatDigits(buffer, value);
  EXPECT_LE(length, INTEGER_MAX);
  EXPECT_EQ(buffer[length], GUARD);
  return std::string(buffer, static_cast<std::size_t>(length));
}

std::string listReal(float value) {
  char buffer[LIST_REAL_MAX + 1];
  std::memset(buffer, GUARD, sizeof buffer);
  int length = formatListReal(buffer, value);
  EXPECT_LE(length, LIST_REAL_MAX);
  EXPECT_EQ(buffer[LIST_REAL_MAX], GUARD);  // characters past the length are scratch
  return std::string(buffer, static_cast<std::size_t>(length));
}

TEST(FormatDigits, WritesSignAndAllDigits) {
  struct Case {
    int32_t value;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {0,          "0"},
      {7,          "7"},
      {-7,         "-7"},
      {10,         "10"},
      {-99,        "-99"},
      {1850,       "1850"},
      {999999999,  "999999999"},
      {1000000000, "1000000000"},
      {INT32_MAX,  "2147483647"},
      {INT32_MIN,  "-2147483648"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(digits(c.value), c.expected) << c.value;
}

TEST(FormatFixedInteger, RightAlignsOrFillsWithAsterisks) {
  struct Case {
    int32_t value;
    int width;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {0,         5,  "    0"},
      {12345,     5,  "12345"},
      {-12345,    5,  "*****"},  // the sign needs a sixth column
      {-1234,     5,  "-1234"},
      {123456,    5,  "*****"},
      {7,         1,  "7"},
      {-7,        1,  "*"},
      {-7,        2,  "-7"},
      {1850,      4,  "1850"},
      {INT32_MAX, 10, "2147483647"},
      {INT32_MIN, 11, "-2147483648"},
      {INT32_MIN, 10, "**********"},
      {INT32_MIN, 14, "   -2147483648"},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(fixedInteger(c.value, c.width), c.expected) << c.value << " in " << c.width;
  }
}

struct FixedCase {
  float value;
  int width;
  int decimals;
  const char* expected;
};

void expectFixed(const FixedCase* begin, const FixedCase* end) {
  for (const FixedCase* c = begin; c != end; ++c) {
    EXPECT_EQ(fixedReal(c->value, c->width, c->decimals), c->expected)
        << c->value << " in width " << c->width << " with " << c->decimals << " decimals";
  }
}

TEST(FormatFixedReal, RoundsTiesAwayFromZero) {
  // Every value here is an exact binary tie; rounding to even would end in the other digit.
  // clang-format off
  const FixedCase cases[] = {
      {0.125f,         8,  2, "    0.13"},
      {-0.125f,        8,  2, "   -0.13"},
      {0.625f,         8,  2, "    0.63"},
      {-0.625f,        8,  2, "   -0.63"},
      {0.5f,           4,  0, "  1."},
      {-0.5f,          4,  0, " -1."},
      {2.5f,           4,  0, "  3."},
      {-2.5f,          4,  0, " -3."},
      {0.0625f,        8,  3, "   0.063"},
      {-0.0625f,       8,  3, "  -0.063"},
      {1.03125f,       9,  4, "   1.0313"},
      {-1.03125f,      9,  4, "  -1.0313"},
      {1.0078125f,     10, 6, "  1.007813"},
      {-1.0078125f,    10, 6, " -1.007813"},
      {0.0009765625f,  12, 9, " 0.000976563"},
      {-0.0009765625f, 12, 9, "-0.000976563"},
      {123456.5f,      9,  0, "  123457."},
      {-123456.5f,     9,  0, " -123457."},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, RoundsTheFloatsExactValueNotTheTypedDecimal) {
  // 0.145f is 0.14499999..., 0.115f is 0.11500000208..., 2.675f is 2.67499995...
  // clang-format off
  const FixedCase cases[] = {
      {0.145f,  8,  2, "    0.14"},
      {-0.145f, 8,  2, "   -0.14"},
      {0.115f,  8,  2, "    0.12"},
      {-0.115f, 8,  2, "   -0.12"},
      {2.675f,  8,  2, "    2.67"},
      {-2.675f, 8,  2, "   -2.67"},
      {1.005f,  8,  2, "    1.00"},
      {-1.005f, 8,  2, "   -1.00"},
      {0.1f,    12, 9, " 0.100000001"},
      {-0.1f,   12, 9, "-0.100000001"},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, CarriesWidenTheNumber) {
  // clang-format off
  const FixedCase cases[] = {
      {9.996f,     8, 2, "   10.00"},
      {-9.996f,    8, 2, "  -10.00"},
      {99.995f,    8, 2, "  100.00"},  // 99.99500274...
      {-99.995f,   8, 2, " -100.00"},
      {0.9996f,    8, 3, "   1.000"},
      {-0.9996f,   8, 3, "  -1.000"},
      {9.99995f,   9, 4, "  10.0000"},
      {-9.99995f,  9, 4, " -10.0000"},
      {999.9999f,  8, 3, "1000.000"},  // 999.99987792...
      {-999.9999f, 8, 3, "********"},  // the carry leaves no column for the sign
      {9.996f,     4, 2, "****"},
      {0.9996f,    4, 3, "****"},  // .999 would fit, 1.000 does not
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, SignOnlyWhenTheRoundedResultIsNotZero) {
  // clang-format off
  const FixedCase cases[] = {
      {0.004f,      8,  2, "    0.00"},
      {-0.004f,     8,  2, "    0.00"},
      {0.005f,      8,  2, "    0.00"},  // 0.0049999998...
      {-0.005f,     8,  2, "    0.00"},
      {0.0050001f,  8,  2, "    0.01"},
      {-0.0050001f, 8,  2, "   -0.01"},
      {1e-30f,      8,  2, "    0.00"},
      {-1e-30f,     8,  2, "    0.00"},
      {SMALLEST,    12, 9, " 0.000000000"},
      {-SMALLEST,   12, 9, " 0.000000000"},
      {-0.4f,       3,  0, " 0."},
      {0.0f,        8,  2, "    0.00"},
      {-0.0f,       8,  2, "   -0.00"},  // a negative zero keeps its sign
      {0.0f,        4,  2, "0.00"},
      {-0.0f,       4,  2, "-.00"},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, LeadingZeroOnlyWhenAColumnIsLeft) {
  // clang-format off
  const FixedCase cases[] = {
      {0.5f,   4, 3, ".500"},
      {0.5f,   5, 3, "0.500"},
      {0.5f,   6, 3, " 0.500"},
      {-0.5f,  4, 3, "****"},
      {-0.5f,  5, 3, "-.500"},
      {-0.5f,  6, 3, "-0.500"},
      {0.999f, 4, 3, ".999"},
      {0.4f,   2, 0, "0."},
      {0.4f,   1, 0, "."},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, OverflowMarkWhenTheNumberDoesNotFit) {
  // clang-format off
  const FixedCase cases[] = {
      {1234.5f,       6, 2, "******"},
      {1234.5f,       7, 2, "1234.50"},
      {-1234.5f,      7, 2, "*******"},
      {-1234.5f,      8, 2, "-1234.50"},
      {MISSING_VALUE, 8, 2, " -100.00"},
      {MISSING_VALUE, 7, 2, "-100.00"},
      {MISSING_VALUE, 6, 2, "******"},
      {MISSING_VALUE, 9, 4, " -99.9990"},
      {MISSING_VALUE, 8, 3, " -99.999"},
      {12.4f,         4, 0, " 12."},
      {123.0f,        3, 0, "***"},
      {5.0f,          0, 2, ""},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, LargeMagnitudesKeepEveryIntegerDigit) {
  // clang-format off
  const FixedCase cases[] = {
      {16777216.0f,             14, 4, " 16777216.0000"},
      {8388607.5f,              18, 9, " 8388607.500000000"},
      {16777215.0f,             20, 9, "  16777215.000000000"},
      {1e10f,                   12, 0, "10000000000."},
      {18446744073709551616.0f, 24, 2, " 18446744073709551616.00"},  // 2^64
      {LARGEST,                 44, 2, "  340282346638528859811704183484516925440.00"},
      {-LARGEST,                44, 2, " -340282346638528859811704183484516925440.00"},
      {LARGEST,                 41, 2, "*****************************************"},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatFixedReal, NotANumberAndInfinityRightAligned) {
  // clang-format off
  const FixedCase cases[] = {
      {NOT_A_NUMBER,  8, 2, "     NaN"},
      {-NOT_A_NUMBER, 8, 2, "    -NaN"},
      {INFINITE,      8, 2, "     INF"},
      {-INFINITE,     8, 2, "    -INF"},
      {INFINITE,      3, 2, "INF"},
      {-INFINITE,     3, 2, "***"},
      {NOT_A_NUMBER,  2, 0, "**"},
  };
  // clang-format on
  expectFixed(std::begin(cases), std::end(cases));
}

TEST(FormatListReal, RenderingTable) {
  struct Case {
    float value;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {0.0f,          "0.000000"},
      {-0.0f,         "-0.000000"},
      {0.5f,          "0.500000"},
      {-0.5f,         "-0.500000"},
      {1.5f,          "1.50000"},
      {-2.25f,        "-2.25000"},
      {35.75f,        "35.7500"},
      {-105.25f,      "-105.250"},
      {MISSING_VALUE, "-99.9990"},
      {123456.7f,     "123457."},
      {0.0999999f,    "0.100000"},
      {0.05f,         "5.000000E-02"},
      {1234567.0f,    "1.234567E+06"},
      {12345678.0f,   "1.234568E+07"},
      {-12345678.0f,  "-1.234568E+07"},
      {0.1f,          "0.100000"},
      {NOT_A_NUMBER,  "NaN"},
      {-NOT_A_NUMBER, "-NaN"},
      {INFINITE,      "INF"},
      {-INFINITE,     "-INF"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(listReal(c.value), c.expected) << c.value;
}

TEST(FormatListReal, ThresholdsCarriesAndTies) {
  struct Case {
    float value;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {9.999996f,     "10.0000"},  // the carry drops one decimal
      {-9.999996f,    "-10.0000"},
      {0.9999996f,    "1.00000"},
      {99999.99f,     "100000."},  // 99999.9921875
      {999999.4f,     "999999."},  // 999999.375
      {999999.5f,     "9.999995E+05"},  // six digits would carry to seven integer digits
      {-999999.5f,    "-9.999995E+05"},
      {1000000.0f,    "1.000000E+06"},
      {0.0999995f,    "0.100000"},  // 0.0999995023...
      {0.09999949f,   "9.999949E-02"},  // 0.0999994874...: six decimals give 0.099999
      {0.0099999996f, "1.000000E-02"},  // seven digits carry into the exponent
      {1.015625f,     "1.01563"},  // exact tie
      {-1.015625f,    "-1.01563"},
      {123456.5f,     "123457."},  // exact tie
      {12345665.0f,   "1.234567E+07"},  // exact tie
      {0.017578125f,  "1.757813E-02"},  // exact tie
      {-0.017578125f, "-1.757813E-02"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(listReal(c.value), c.expected) << c.value;
}

TEST(FormatListReal, ScientificFormAtTheEndsOfTheFloatRange) {
  struct Case {
    float value;
    const char* expected;
  };
  // clang-format off
  const Case cases[] = {
      {LARGEST,         "3.402823E+38"},
      {-LARGEST,        "-3.402823E+38"},
      {SMALLEST_NORMAL, "1.175494E-38"},
      {SMALLEST,        "1.401298E-45"},
      {-SMALLEST,       "-1.401298E-45"},
      {1e-10f,          "1.000000E-10"},
      {1e10f,           "1.000000E+10"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(listReal(c.value), c.expected) << c.value;
}

// ---------------------------------------------------------------------------------------------
// Sweeps against an exact reference. glibc prints the exact decimal value of a double when
// asked for enough digits, every float converts to double exactly, and the reference applies
// half-away rounding to that digit string itself.

struct Expansion {
  std::string integer;   // no leading zeros; empty below 1
  std::string fraction;  // every digit up to the last nonzero one, or more
};

Expansion expand(float magnitude) {
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  int places = std::max(0, 24 - exponent);  // at least the count of binary fraction digits
  char text[400];
  std::snprintf(text, sizeof text, "%.*f", places, static_cast<double>(magnitude));
  std::string all(text);
  std::size_t point = all.find('.');
  Expansion result;
  result.integer = all.substr(0, point);
  if (point != std::string::npos) result.fraction = all.substr(point + 1);
  if (result.integer == "0") result.integer.clear();
  return result;
}

// The expansion rounded half away from zero to `places` fraction digits.
Expansion roundTo(const Expansion& exact, int places) {
  std::string fraction = exact.fraction;
  fraction.resize(static_cast<std::size_t>(places) + 1, '0');
  std::string kept = exact.integer + fraction.substr(0, static_cast<std::size_t>(places));
  if (fraction.back() >= '5') {
    std::size_t index = kept.size();
    while (index > 0 && kept[index - 1] == '9') kept[--index] = '0';
    if (index == 0) {
      kept.insert(kept.begin(), '1');
    } else {
      ++kept[index - 1];
    }
  }
  Expansion result;
  std::size_t integerLength = kept.size() - static_cast<std::size_t>(places);
  result.integer = kept.substr(0, integerLength);
  result.fraction = kept.substr(integerLength);
  result.integer.erase(0, result.integer.find_first_not_of('0'));
  if (result.integer.find_first_not_of('0') == std::string::npos) result.integer.clear();
  return result;
}

// The number as a wide field writes it, without the blanks.
std::string referenceFixed(float value, int decimals) {
  std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return sign + "NaN";
  if (std::isinf(value)) return sign + "INF";
  Expansion rounded = roundTo(expand(std::fabs(value)), decimals);
  bool zero =
      rounded.integer.empty() && rounded.fraction.find_first_not_of('0') == std::string::npos;
  if (zero && value != 0.0f) sign.clear();
  return sign + (rounded.integer.empty() ? "0" : rounded.integer) + "." + rounded.fraction;
}

std::string referenceScientific(const Expansion& exact) {
  std::string all = exact.integer + exact.fraction;
  std::size_t first = all.find_first_not_of('0');
  int exponent = static_cast<int>(exact.integer.size()) - 1 - static_cast<int>(first);
  std::string significant = all.substr(first);
  significant.resize(8, '0');
  Expansion seven = roundTo({significant.substr(0, 7), significant.substr(7)}, 0);
  if (seven.integer.size() > 7) {
    seven.integer.pop_back();
    ++exponent;
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return seven.integer.substr(0, 1) + "." + seven.integer.substr(1) + tail;
}

std::string referenceList(float value) {
  std::string sign = std::signbit(value) ? "-" : "";
  if (std::isnan(value)) return sign + "NaN";
  if (std::isinf(value)) return sign + "INF";
  if (value == 0.0f) return sign + "0.000000";
  Expansion exact = expand(std::fabs(value));
  if (std::fabs(value) < 1e6f) {
    Expansion six = roundTo(exact, 6);
    if (!six.integer.empty() || six.fraction[0] != '0') {
      int integerDigits = static_cast<int>(exact.integer.size());
      Expansion rounded = roundTo(exact, 6 - integerDigits);
      if (static_cast<int>(rounded.integer.size()) > integerDigits && integerDigits < 6) {
        rounded = roundTo(exact, 5 - integerDigits);
      }
      if (static_cast<int>(rounded.integer.size()) <= 6) {
        return sign + (rounded.integer.empty() ? "0" : rounded.integer) + "." + rounded.fraction;
      }
    }
  }
  return sign + referenceScientific(exact);
}

float fromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// Checks both formatters for one value against the reference; stops checking after ten
// failures so that a broken formatter does not flood the output.
class ExactSweep : public ::testing::Test {
 protected:
  void check(float value, int decimals) {
    if (failures_ >= 10) return;
    std::string wide = fixedReal(value, 60, decimals);
    std::string expectedFixed = referenceFixed(value, decimals);
    std::string listed = listReal(value);
    std::string expectedList = referenceList(value);
    std::string trimmed = wide.substr(wide.find_first_not_of(' '));
    if (trimmed != expectedFixed || listed != expectedList) {
      ++failures_;
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<uint32_t>(value) << std::dec
                    << " with " << decimals << " decimals: fixed " << trimmed << " expected "
                    << expectedFixed << "; list " << listed << " expected " << expectedList;
    }
  }
  int failures_ = 0;
};

TEST_F(ExactSweep, EveryMagnitudeBandOfTheData) {
  // Every 499th bit pattern from 0.001 up to 1e7, alternating the sign and taking every
  // decimal count in turn.
  const uint32_t first = std::bit_cast<uint32_t>(0.001f);
  const uint32_t last = std::bit_cast<uint32_t>(1e7f);
  const uint32_t stride = 499;
  int turn = 0;
  for (uint32_t bits = first; bits < last; bits += stride, ++turn) {
    float value = fromBits(bits | (turn % 2 == 0 ? 0u : 0x80000000u));
    check(value, turn % 10);
  }
}

TEST_F(ExactSweep, RandomBitPatternsIncludingSubnormalsAndHuge) {
  std::mt19937 random(20240611);
  for (int count = 0; count < 250000; ++count) {
    float value = fromBits(static_cast<uint32_t>(random()));
    if (std::isnan(value) || std::isinf(value)) continue;
    check(value, count % 10);
  }
}

TEST_F(ExactSweep, SubnormalsAndTheSmallestNormals) {
  // Below 1e-38 the scaled mantissa outgrows 128 bits.
  for (uint32_t bits = 1; bits < 0x01800000u; bits += 401) check(fromBits(bits), 9);
}

TEST_F(ExactSweep, BinaryTiesAtEveryDecimalCount) {
  // A float is a tie at d decimals when its lowest set bit weighs 2^-(d+1): odd multiples of
  // that weight, over magnitudes from 2^-(d+1) to about 2^23.
  std::mt19937 random(7);
  for (int decimals = 0; decimals <= 9; ++decimals) {
    for (int count = 0; count < 20000; ++count) {
      uint32_t odd = (static_cast<uint32_t>(random()) >> (8 + count % 24)) | 1u;
      float value = std::ldexp(static_cast<float>(odd), -(decimals + 1));
      check(count % 2 == 0 ? value : -value, decimals);
    }
  }
}

// A field narrower than the number drops the optional 0 before the point first, then turns to
// asterisks; checked against the same value in a wide field.
TEST(FormatFixedRealSweep, NarrowFieldsFollowTheWideRendering) {
  std::mt19937 random(99);
  int failures = 0;
  for (int count = 0; count < 500000 && failures < 10; ++count) {
    // Clearing three exponent bits keeps magnitudes below 2^17 (or below 2^-111).
    float value = fromBits(static_cast<uint32_t>(random()) & 0xc7ffffffu);
    int decimals = count % 10;
    int width = 1 + static_cast<int>(random() % 14);
    std::string wide = fixedReal(value, 60, decimals);
    std::string number = wide.substr(wide.find_first_not_of(' '));
    std::size_t signLength = number[0] == '-' ? 1 : 0;
    if (number.compare(signLength, 2, "0.") == 0 &&
        number.size() > static_cast<std::size_t>(width)) {
      number.erase(signLength, 1);
    }
    auto columns = static_cast<std::size_t>(width);
    std::string expected = number.size() <= columns
                               ? std::string(columns - number.size(), ' ') + number
                               : std::string(columns, '*');
    std::string narrow = fixedReal(value, width, decimals);
    if (narrow != expected) {
      ++failures;
      ADD_FAILURE() << value << " in width " << width << " with " << decimals
                    << " decimals: " << narrow << " expected " << expected;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// A row of list items is written several values at once where the processor allows it; every
// value must come out as formatListItem writes it alone, wherever it falls in the row.

std::string itemByItem(std::span<const float> values) {
  std::string text;
  char item[LIST_ITEM_MAX];
  for (const float value : values) text.append(item, formatListItem(item, value));
  return text;
}

std::string itemsAtOnce(std::span<const float> values) {
  std::string text(values.size() * LIST_ITEM_MAX, '\0');
  text.resize(static_cast<std::size_t>(formatListItems(text.data(), values) - text.data()));
  return text;
}

// Whether formatListItems has a way of its own here: without AVX2 it writes item by item, the
// very way it would be compared with.
bool fourAtOnceRuns() {
#ifdef GRIDHARVEST_AVX2
  return bitparallel::hasAvx2();
#else
  return false;
#endif
}

// Compares in rows of 1000 values; a row that differs is searched for its first value that
// differs, which is reported with its bits.
void expectItemsAsOneByOne(const std::vector<float>& values) {
  constexpr std::size_t ROW = 1000;
  int failures = 0;
  for (std::size_t begin = 0; begin < values.size() && failures < 10; begin += ROW) {
    const std::span<const float> row(values.data() + begin, std::min(ROW, values.size() - begin));
    if (itemsAtOnce(row) == itemByItem(row)) continue;
    ++failures;
    for (std::size_t k = 1; k <= row.size(); ++k) {
      if (itemsAtOnce(row.first(k)) != itemByItem(row.first(k))) {
        ADD_FAILURE() << "value " << begin + k - 1 << ", bits 0x" << std::hex
                      << std::bit_cast<uint32_t>(row[k - 1]) << std::dec << ": "
                      << itemsAtOnce(row.first(k)).substr(itemByItem(row.first(k - 1)).size())
                      << " instead of " << itemByItem(row.subspan(k - 1, 1));
        break;
      }
    }
  }
}

TEST(FormatListItems, ItemsOfTheRenderingTablesInEveryPositionOfARow) {
  if (!fourAtOnceRuns())
    GTEST_SKIP() << "no four-at-once writing in this build or on this processor";
  const std::vector<float> table = {
      0.0f,        -0.0f,      0.5f,       -0.5f,      35.75f,        MISSING_VALUE,
      123456.7f,   0.0999999f, 0.05f,      1234567.0f, 0.1f,          NOT_A_NUMBER,
      -INFINITE,   9.999996f,  -9.999996f, 0.9999996f, 99999.99f,     999999.4f,
      999999.5f,   -999999.5f, 1000000.0f, 0.0999995f, 0.09999949f,   0.09f,
      -0.0899999f, 1.015625f,  -1.015625f, 123456.5f,  0.017578125f,  LARGEST,
      SMALLEST,    1e-10f,     99999.95f,  9999.995f,  -0.099999994f, 1.0f};
  // Each value at each of the four places of a group, in rows of every length up to eight.
  std::vector<float> values;
  for (std::size_t shift = 0; shift < 8; ++shift) {
    values.insert(values.end(), shift, 1.5f);
    values.insert(values.end(), table.begin(), table.end());
  }
  expectItemsAsOneByOne(values);
  for (std::ptrdiff_t length = 0; length <= 9; ++length) {
    expectItemsAsOneByOne(std::vector<float>(table.begin(), table.begin() + length));
  }
}

TEST(FormatListItems, SweepOfTheFixedFormAndItsEdges) {
  if (!fourAtOnceRuns())
    GTEST_SKIP() << "no four-at-once writing in this build or on this processor";
  // Every 89th bit pattern from 0.01 to 1e7 with alternating signs, where the form, the integer
  // digits and the carries change.
  std::vector<float> values;
  const uint32_t last = std::bit_cast<uint32_t>(1e7f);
  bool negative = false;
  for (uint32_t bits = std::bit_cast<uint32_t>(0.01f); bits < last; bits += 89) {
    values.push_back(fromBits(bits | (negative ? 0x80000000u : 0u)));
    negative = !negative;
  }
  // Ties of the rounding to six digits: odd multiples of 2^-(d+1) for d decimals.
  std::mt19937 random(11);
  for (int decimals = 0; decimals <= 6; ++decimals) {
    for (int count = 0; count < 20000; ++count) {
      const uint32_t odd = (static_cast<uint32_t>(random()) >> (8 + count % 24)) | 1u;
      values.push_back(std::ldexp(static_cast<float>(odd), -(decimals + 1)));
    }
  }
  // Any bits at all, NaNs, infinities and subnormals among them.
  for (int count = 0; count < 200000; ++count) {
    values.push_back(fromBits(static_cast<uint32_t>(random())));
  }
  expectItemsAsOneByOne(values);
}

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

TEST(FormatReal, FixedDecimalsWithoutBlanks) {
  const struct {
    float value;
    int decimals;
    const char* expected;
  } cases[] = {
      {0.627f, 4, "0.6270"},     {-0.627f, 4, "-0.6270"},
      {-12.5f, 3, "-12.500"},    {-0.125f, 2, "-0.13"},  // a tie, away from zero
      {-0.00004f, 4, "0.0000"},  {-0.0f, 3, "-0.000"},   // rounds to zero; -0 keeps it
      {9.99995f, 4, "10.0000"},  {3.4028235e38f, 0, "340282346638528859811704183484516925440."},
      {-99.999f, 4, "-99.9990"}, {std::nanf(""), 3, "NaN"},
      {-INFINITY, 3, "-INF"},    {1.5f, 0, "2."},
  };
  for (const auto& c : cases) {
    char out[FREE_REAL_MAX];
    const int length = formatReal(out, c.value, c.decimals);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.expected) << c.value;
  }
}

// The double form: each value is the double nearest the decimal typed, whose exact binary value
// lies on one side of the tie or on it (0.125, 2.5): the digits follow that value, not the
// decimal typed, and not the float the double would narrow to.
TEST(FormatReal, DoublesRoundTheirExactValueHalfAwayFromZero) {
  const struct {
    double value;
    int decimals;
    const char* expected;
  } cases[] = {
      {2.675, 2, "2.67"},
      {-2.675, 2, "-2.67"},  // 2.67499999999999982...
      {1.0005, 3, "1.000"},
      {-1.0005, 3, "-1.000"},  // 1.00049999999999994...
      {0.125, 2, "0.13"},
      {-0.125, 2, "-0.13"},  // exactly a tie
      {2.5, 0, "3."},
      {-2.5, 0, "-3."},                // exactly a tie
      {0.49999999999999994, 0, "0."},  // the double just below 0.5
      {5e-05, 4, "0.0001"},
      {-5e-05, 4, "-0.0001"},                  // 5.00000000000000002e-05
      {4.9999999999999996e-05, 4, "0.0000"},   // 4.99999999999999995e-05
      {-4.9999999999999996e-05, 4, "0.0000"},  // rounds to zero: no sign
      {-0.0, 4, "-0.0000"},
      {0.0, 0, "0."},
      {9.99995, 4, "10.0000"},
      {-9.99995, 4, "-10.0000"},    // 9.99995000000000001...
      {8202.8032, 4, "8202.8032"},  // a float would hold 8202.80322265625
      {999999.99999, 4, "1000000.0000"},
      {9007199254740993.0, 1, "9007199254740992.0"},  // 2^53 + 1 is not a double
      {1e23, 0, "99999999999999991611392."},
      {std::nan(""), 4, "NaN"},
      {-INFINITY, 2, "-INF"},
      {INFINITY, 2, "INF"},
      {4.9406564584124654e-324, 9, "0.000000000"},
  };
  for (const auto& c : cases) {
    char out[FREE_DOUBLE_MAX];
    const int length = formatReal(out, c.value, c.decimals);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.expected) << c.value;
  }
  char widest[FREE_DOUBLE_MAX];
  EXPECT_EQ(formatReal(widest, -1.7976931348623157e308, 9), 1 + 309 + 1 + 9);
}

// The exact decimal expansion of a double as glibc prints it when given every fraction digit
// the double holds, rounded half away from zero by the reference's digit-string rounding.
std::string referenceFixedDouble(double value, int decimals) {
  std::string sign = std::signbit(value) ? "-" : "";
  int exponent = 0;
  std::frexp(value, &exponent);
  const int places = std::max(0, 53 - exponent);
  std::vector<char> text(static_cast<std::size_t>(places) + 400);
  std::snprintf(text.data(), text.size(), "%.*f", places, std::fabs(value));
  const std::string all(text.data());
  const std::size_t point = all.find('.');
  Expansion exact{all.substr(0, point), point == std::string::npos ? "" : all.substr(point + 1)};
  if (exact.integer == "0") exact.integer.clear();
  Expansion rounded = roundTo(exact, decimals);
  bool zero =
      rounded.integer.empty() && rounded.fraction.find_first_not_of('0') == std::string::npos;
  if (zero && value != 0.0) sign.clear();
  return sign + (rounded.integer.empty() ? "0" : rounded.integer) + "." + rounded.fraction;
}

TEST(FormatReal, DoublesAgreeWithTheirExactExpansionOnTiesAndRandomBits) {
  std::mt19937_64 random(29);
  std::vector<std::pair<double, int>> values;
  for (int decimals = 0; decimals <= 9; ++decimals) {
    for (int count = 0; count < 20000; ++count) {
      // Ties: odd multiples of 2^-(d+1); beside them the doubles just below and above.
      const uint64_t odd = (random() >> (11 + count % 53)) | 1u;
      const double tie = std::ldexp(static_cast<double>(odd), -(decimals + 1));
      const double sign = count % 2 == 0 ? 1.0 : -1.0;
      values.emplace_back(sign * tie, decimals);
      values.emplace_back(sign * std::nextafter(tie, 0.0), decimals);
      values.emplace_back(sign * std::nextafter(tie, INFINITY), decimals);
      // Values on the scale of the statistics, and any bits at all.
      values.emplace_back(
          std::ldexp(static_cast<double>(random() >> 11), -(50 + count % 14)) * sign, decimals);
      double any = std::bit_cast<double>(random());
      if (std::isfinite(any)) values.emplace_back(any, decimals);
    }
  }
  int failures = 0;
  for (const auto& [value, decimals] : values) {
    char out[FREE_DOUBLE_MAX];
    const std::string got(out, static_cast<std::size_t>(formatReal(out, value, decimals)));
    const std::string expected = referenceFixedDouble(value, decimals);
    if (got != expected && ++failures <= 10) {
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<uint64_t>(value) << std::dec
                    << " with " << decimals << " decimals: " << got << " expected " << expected;
    }
  }
}

// Calls `check` with every finite float of a sweep of `count` pseudo-random bit patterns from
// `seed`, and its text as formatShortestReal writes it.
template <class Check>
void sweepRandomFloats(uint32_t seed, int count, Check check) {
  uint32_t bits = seed;
  for (int i = 0; i < count; ++i) {
    bits = bits * 1664525u + 1013904223u;
    const float value = std::bit_cast<float>(bits);
    if (!std::isfinite(value)) continue;
    char out[SHORTEST_REAL_MAX];
    const int length = formatShortestReal(out, value);
    check(value, std::string_view(out, static_cast<std::size_t>(length)));
  }
}

TEST(FormatShortestReal, FewestDigitsThatReadBackToTheSameFloat) {
  const struct {
    float value;
    const char* expected;
  } cases[] = {
      {0.627f, "0.627"},      {-6.8e-2f, "-0.068"},      {-99.999f, "-99.999"},
      {1e-6f, "1e-06"},       {16777216.0f, "16777216"}, {-0.0f, "-0"},
      {std::nanf(""), "NaN"}, {INFINITY, "Inf"},         {-INFINITY, "-Inf"},
  };
  for (const auto& c : cases) {
    char out[SHORTEST_REAL_MAX];
    const int length = formatShortestReal(out, c.value);
    EXPECT_EQ(std::string(out, static_cast<std::size_t>(length)), c.expected) << c.value;
  }
  // Every finite float of a random sweep reads back bit for bit.
  sweepRandomFloats(12345, 200000, [](float value, std::string_view text) {
    float back = 0.0f;
    std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(std::bit_cast<uint32_t>(back), std::bit_cast<uint32_t>(value)) << text;
  });
}

// The text of `value` as the standard library's shortest round-trip form gives it.
std::string standardShortest(float value) {
  char out[64];
  const std::to_chars_result result = std::to_chars(out, out + sizeof out, value);
  return std::string(out, result.ptr);
}

TEST(FormatShortestReal, TheStandardLibrarysShortestFormEverywhere) {
  // Floats a few steps around each of: a sample of the seven-digit decimals of every decade
  // from 10^-7 to 10^8 (the quick way takes 10^-5 to 10^7), the powers of ten and of two, and
  // numbers as tables write them; both signs. The text must not show where the quick way ends,
  // nor where a float has two seven-digit neighbours (just below 2^-10) or lies on a power of two.
  std::vector<float> centres;
  for (int decade = -7; decade <= 8; ++decade) {
    for (uint32_t digits = 1000000; digits < 10000000; digits += 9973) {
      centres.push_back(static_cast<float>(digits * std::pow(10.0, decade - 6)));
    }
    centres.push_back(static_cast<float>(std::pow(10.0, decade)));
  }
  for (int binary = -20; binary <= 25; ++binary) centres.push_back(std::ldexp(1.0f, binary));
  for (const char* text :
       {"0.627000", "-5.794327E-02", "99.9999", "999999.", "9999999", "1e-05", "1e+07", "0.1",
        "0.000123457", "16777216", "0.3", "2.000000E-05", "9.765625E-04", "0.000999"}) {
    float value = 0.0f;
    std::from_chars(text, text + std::strlen(text), value);
    centres.push_back(value);
  }
  for (const float centre : centres) {
    const auto middle = std::bit_cast<uint32_t>(std::fabs(centre));
    for (uint32_t bits = middle - 3; bits <= middle + 3; ++bits) {
      for (const uint32_t sign : {0u, 0x80000000u}) {
        const float value = std::bit_cast<float>(bits | sign);
        char out[SHORTEST_REAL_MAX];
        const int length = formatShortestReal(out, value);
        ASSERT_EQ(std::string(out, static_cast<std::size_t>(length)), standardShortest(value))
            << (bits | sign);
      }
    }
  }
  // And a random sweep of every kind of float.
  sweepRandomFloats(777, 300000, [](float value, std::string_view text) {
    ASSERT_EQ(text, standardShortest(value)) << std::bit_cast<uint32_t>(value);
  });
}

TEST(ShortestRealMemo, TheSameTextAsFormatShortestRealInAndAroundItsRange) {
  const ShortestRealMemo memo;
  // Every thousandth of the memo's range and the floats three steps around it, both signs; the
  // ends of the range and past them; the values no memo entry holds.
  std::vector<float> values = {0.0f,       -0.0f,     std::nanf(""), INFINITY, -INFINITY,
                               32.767f,    -32.767f,  32.768f,       -32.768f, 1e-30f,
                               -1.17e-38f, 1234567.f, 0.0005f};
  const int32_t range = ShortestRealMemo::SHORTEST_MEMO_RANGE;
  for (int32_t thousandths = -range - 2; thousandths <= range + 2; ++thousandths) {
    const auto middle = std::bit_cast<uint32_t>(std::fabs(static_cast<float>(thousandths / 1e3)));
    for (uint32_t bits = middle - std::min(middle, 3u); bits <= middle + 3; ++bits) {
      values.push_back(std::bit_cast<float>(bits | (thousandths < 0 ? 0x80000000u : 0u)));
    }
  }
  for (const float value : values) {
    char memoText[SHORTEST_REAL_MAX];
    char text[SHORTEST_REAL_MAX];
    const int memoLength = memo.format(memoText, value);
    const int length = formatShortestReal(text, value);
    ASSERT_EQ(std::string_view(memoText, static_cast<std::size_t>(memoLength)),
              std::string_view(text, static_cast<std::size_t>(length)))
        << std::bit_cast<uint32_t>(value);
  }
}

}  // namespace
}  // namespace gridharvest
