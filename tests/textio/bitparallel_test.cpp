// The bit-parallel helpers of the field reader against what they stand for: the digit value
// against the decimal number, the one-field scan against the grammar of the plain form for
// every character in every column, and the four-field scan against the one-field scan on each
// of its fields. Where the build has no such helpers (the portable build), or the processor no
// AVX2 for the four-field scan, the tests say they skipped.
#include "textio/bitparallel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace gridharvest {
namespace {

#ifdef GRIDHARVEST_BIT_PARALLEL

using namespace bitparallel;

// The plain form read character by character, as the grammar says it: blanks, then an optional
// minus sign, then digits with at most one point, at least one digit, and nothing after them.
// Its digits (blanks and sign as zeros, the point taken out) and decimals, as the scans give
// them; false for any other field.
struct Plain {
  uint32_t digits = 0;
  int decimals = 0;
  bool negative = false;
};
bool plainByTheGrammar(std::string_view field, int impliedDecimals, Plain& number) {
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  number = Plain{0, impliedDecimals, false};
  if (at < field.size() && field[at] == '-') {
    number.negative = true;
    ++at;
  }
  int digits = 0;
  bool point = false;
  uint64_t value = 0;
  for (; at < field.size(); ++at) {
    if (field[at] >= '0' && field[at] <= '9') {
      value = value * 10 + static_cast<uint64_t>(field[at] - '0');
      ++digits;
      if (point) ++number.decimals;
    } else if (field[at] == '.' && !point) {
      point = true;
      number.decimals = 0;
    } else {
      return false;
    }
  }
  number.digits = static_cast<uint32_t>(value);
  // The bounds of the short conversion: 2^24 and ten decimals.
  return digits > 0 && value <= (1u << 24) && impliedDecimals >= 0 && impliedDecimals <= 10;
}

// Eight columns of a field that numbers are made of, or of any characters now and then.
std::string randomField(std::mt19937_64& random) {
  static const std::string alphabet = "0123456789 -.";
  std::string field(8, ' ');
  const bool anything = random() % 16 == 0;
  // Leading blanks and a sign, most often, as the fields of a record have them.
  const auto blanks = static_cast<std::size_t>(random() % 5);
  for (std::size_t k = 0; k < 8; ++k) {
    if (anything) {
      field[k] = static_cast<char>(random() % 256);
    } else if (k >= blanks) {
      field[k] = random() % 4 == 0 ? alphabet[random() % alphabet.size()]
                                   : static_cast<char>('0' + random() % 10);
    }
  }
  if (!anything && blanks < 8 && random() % 2 == 0) field[blanks] = '-';
  if (!anything && random() % 2 == 0) field[blanks + random() % (8 - blanks)] = '.';
  return field;
}

uint64_t wordOf(const char* eight) {
  uint64_t word;
  std::memcpy(&word, eight, 8);
  return word;
}

TEST(BitParallel, DigitsValueIsTheDecimalNumber) {
  const char* const edges[] = {"00000000", "99999999", "00000001", "10000000",
                               "16777216", "12345678", "90909090", "00999900"};
  for (const char* digits : edges) {
    EXPECT_EQ(digitsValue(wordOf(digits)), std::stoul(digits)) << digits;
  }
  std::mt19937 random(8);
  for (int i = 0; i < 100000; ++i) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(random() % 100000000));
    ASSERT_EQ(digitsValue(wordOf(digits)), std::stoul(digits)) << digits;
  }
}

void expectEightLikeTheGrammar(const char* field, int impliedDecimals) {
  Plain expected;
  const bool plain = plainByTheGrammar(std::string_view(field, 8), impliedDecimals, expected);
  PlainEight number{};
  ASSERT_EQ(scanPlainEightColumns(field, impliedDecimals, number), plain)
      << '"' << std::string_view(field, 8) << "\" with " << impliedDecimals << " decimals";
  if (!plain) return;
  EXPECT_EQ(number.digits, expected.digits) << std::string_view(field, 8);
  EXPECT_EQ(number.decimals, expected.decimals) << std::string_view(field, 8);
  EXPECT_EQ(number.negative, expected.negative) << std::string_view(field, 8);
}

TEST(BitParallel, PlainEightColumnsAreTakenApartOrDeclined) {
  struct Case {
    const char* field;
    int impliedDecimals;
    bool plain;
    uint32_t digits;
    int decimals;
    bool negative;
  };
  // clang-format off
  const Case cases[] = {
      {"  -1.234", 4,  true,  1234,     3,  true},
      {"   0.500", 4,  true,  500,      3,  false},
      {"12345678", 4,  true,  12345678, 4,  false},  // the implied decimals
      {"       7", 4,  true,  7,        4,  false},
      {"-1234567", 4,  true,  1234567,  4,  true},
      {".1234567", 4,  true,  1234567,  7,  false},
      {"1234567.", 4,  true,  1234567,  0,  false},
      {"16777216", 10, true,  16777216, 10, false},  // both bounds of the short conversion
      {"16777217", 4,  false, 0,        0,  false},  // digits beyond 2^24
      {"    1234", 11, false, 0,        0,  false},  // implied decimals beyond 10
      {"    1234", -1, false, 0,        0,  false},
      {"      -.", 4,  false, 0,        0,  false},  // no digit
      {"        ", 4,  false, 0,        0,  false},
      {"  +1.234", 4,  false, 0,        0,  false},  // a plus sign is the general scanner's
      {" -1 .234", 4,  false, 0,        0,  false},  // a blank after the first character
      {" 1.2.345", 4,  false, 0,        0,  false},
      {"  1-.234", 4,  false, 0,        0,  false},
      {"  1.2e3 ", 4,  false, 0,        0,  false},
      {"  1,234 ", 4,  false, 0,        0,  false},
      {"   1.5  ", 4,  false, 0,        0,  false},  // blanks after the number
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    PlainEight number{};
    ASSERT_EQ(scanPlainEightColumns(c.field, c.impliedDecimals, number), c.plain);
    if (!c.plain) continue;
    EXPECT_EQ(number.digits, c.digits);
    EXPECT_EQ(number.decimals, c.decimals);
    EXPECT_EQ(number.negative, c.negative);
  }
}

// Every byte value in every column of fields of each shape, and random fields.
TEST(BitParallel, PlainEightColumnsFollowTheGrammarForEveryCharacter) {
  const char* const shapes[] = {"  -1.234", "12345678", "-.123456", "     7.0", "       5"};
  for (const char* shape : shapes) {
    for (int column = 0; column < 8; ++column) {
      for (int byte = 0; byte < 256; ++byte) {
        char field[9];
        std::memcpy(field, shape, 9);
        field[column] = static_cast<char>(byte);
        expectEightLikeTheGrammar(field, 3);
        if (::testing::Test::HasFatalFailure()) return;
      }
    }
  }
  std::mt19937_64 random(24);
  for (int i = 0; i < 200000; ++i) {
    const std::string field = randomField(random);
    expectEightLikeTheGrammar(field.c_str(), static_cast<int>(random() % 13) - 1);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// The four-field scan on 32 columns gives for each field what the one-field scan gives for it
// alone, and declines the group when the one-field scan declines any of them.
TEST(BitParallel, FourFieldsScanAsEachFieldAlone) {
#ifdef GRIDHARVEST_AVX2
  if (!hasAvx2()) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937_64 random(4);
  const char* const fixed[] = {
      "  -1.234   0.500 -99.999   -1234",  // the usual fields of a record
      "16777216-1677721.1677721   0.000",  // at the bounds
      "16777217   0.500 -99.999   -1234",  // digits beyond 2^24 in one field
      "  -1.234        -99.999   -1234",   // a field of blanks
      "  -1.234   0.5.0 -99.999   -1234", "-.123456.12345671234567.       0",
  };
  int accepted = 0;
  for (int i = 0; i < 400000; ++i) {
    std::string fields;
    if (i < static_cast<int>(std::size(fixed))) {
      fields = fixed[i];
    } else {
      for (int k = 0; k < 4; ++k) fields += randomField(random);
    }
    const int implied = i % 7 == 0 ? static_cast<int>(random() % 13) - 1 : 3;
    PlainEight alone[4];
    bool all = true;
    for (int k = 0; k < 4; ++k)
      all &= scanPlainEightColumns(fields.data() + 8 * k, implied, alone[k]);
    PlainFour four{};
    ASSERT_EQ(scanPlainFourFields(fields.data(), implied, four), all)
        << '"' << fields << "\" with " << implied << " decimals";
    if (!all) continue;
    ++accepted;
    uint32_t digits[4];
    std::memcpy(digits, &four.digits, sizeof digits);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(digits[k], alone[k].digits) << '"' << fields << "\" field " << k;
      ASSERT_EQ(four.decimals[k], alone[k].decimals) << '"' << fields << "\" field " << k;
      ASSERT_EQ((four.negative >> k) & 1, alone[k].negative) << '"' << fields << "\" field " << k;
    }
  }
  // Both outcomes are met often: the sweep is not all declines.
  EXPECT_GT(accepted, 10000);
#else
  GTEST_SKIP() << "no four-field scan in this build";
#endif
}

#else

TEST(BitParallel, PlainEightColumnsFollowTheGrammarForEveryCharacter) {
  GTEST_SKIP() << "no bit-parallel helpers in this build";
}

TEST(BitParallel, FourFieldsScanAsEachFieldAlone) {
  GTEST_SKIP() << "no bit-parallel helpers in this build";
}

#endif

}  // namespace
}  // namespace gridharvest
