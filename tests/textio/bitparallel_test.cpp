// The bit-parallel helpers of the field reader against the character-by-character reading they
// stand for: every byte value in every position for the digit test, random and edge digit
// strings for the value, and the plain form of eight columns accepted or declined as the
// grammar says. Absent from the portable build, which has no such helpers.
#include "textio/bitparallel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace gridharvest {
namespace {

#ifdef GRIDHARVEST_BIT_PARALLEL

using namespace bitparallel;

uint64_t wordOf(const char* eight) {
  uint64_t word;
  std::memcpy(&word, eight, 8);
  return word;
}

TEST(BitParallel, AllDigitsHoldsForDigitCharactersOnly) {
  for (int position = 0; position < 8; ++position) {
    for (int byte = 0; byte < 256; ++byte) {
      char eight[9] = "01234567";
      eight[position] = static_cast<char>(byte);
      const bool digit = byte >= '0' && byte <= '9';
      ASSERT_EQ(allDigits(wordOf(eight)), digit) << "byte " << byte << " at " << position;
    }
  }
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

TEST(BitParallel, PlainEightColumnsAreTakenApartOrDeclined) {
  struct Case {
    const char* field;
    bool plain;
    uint32_t digits;
    int decimals;
    bool negative;
  };
  // clang-format off
  const Case cases[] = {
      {"  -1.234", true,  1234,     3,  true},
      {"   0.500", true,  500,      3,  false},
      {"12345678", true,  12345678, 4,  false},  // the implied decimals, 4 here
      {"       7", true,  7,        4,  false},
      {"-1234567", true,  1234567,  4,  true},
      {".1234567", true,  1234567,  7,  false},
      {"1234567.", true,  1234567,  0,  false},
      {"      -.", false, 0,        0,  false},  // no digit
      {"        ", false, 0,        0,  false},
      {"  +1.234", false, 0,        0,  false},  // a plus sign is the general scanner's
      {" -1 .234", false, 0,        0,  false},  // a blank after the first character
      {" 1.2.345", false, 0,        0,  false},
      {"  1-.234", false, 0,        0,  false},
      {"  1.2e3 ", false, 0,        0,  false},
      {"  1,234 ", false, 0,        0,  false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    PlainEight number{};
    ASSERT_EQ(scanPlainEightColumns(c.field, 4, number), c.plain);
    if (!c.plain) continue;
    EXPECT_EQ(number.digits, c.digits);
    EXPECT_EQ(number.decimals, c.decimals);
    EXPECT_EQ(number.negative, c.negative);
  }
}

#endif

}  // namespace
}  // namespace gridharvest
