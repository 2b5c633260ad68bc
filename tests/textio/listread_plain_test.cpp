// List-style reals against worked values and the C library: the plain form and its edges, the
// other forms a value may take, what ends a value, and sweeps of the texts the program writes
// and of plain decimal texts, each read as the float nearest its text, bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>

#include "textio/format.h"
#include "textio/listread.h"

namespace gridharvest {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

// Reads `text` as a list-style real item, followed on its line by a 7 that the next item must
// find: the value must end where its text ends.
ListStatus readWithNext(const std::string& text, float& value) {
  TextInput input = TextInput::fromText(text + " 7\n");
  ListRead read(input);
  const ListStatus status = read.real(value);
  float next = 0.0f;
  if (status == ListStatus::Ok) {
    EXPECT_EQ(read.real(next), ListStatus::Ok) << "'" << text << "'";
    EXPECT_EQ(next, 7.0f) << "'" << text << "'";
  }
  return status;
}

// A value the C library reads whole from a decimal text: the correctly rounded float.
void expectLikeTheLibrary(const std::string& text) {
  char* end = nullptr;
  const float expected = std::strtof(text.c_str(), &end);
  ASSERT_EQ(*end, '\0') << "'" << text << "' is no text the library reads whole";
  float value = 0.0f;
  ASSERT_EQ(readWithNext(text, value), ListStatus::Ok) << "'" << text << "'";
  ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(expected))
      << "'" << text << "' gives " << value << " instead of " << expected;
}

TEST(ListReadPlainNumbers, EdgesOfThePlainFormAndTheOtherForms) {
  struct Case {
    const char* text;
    ListStatus status;
    float value;  // the float nearest the text, written out
  };
  // clang-format off
  const Case cases[] = {
      {"0",           ListStatus::Ok,     0.0f},
      {"-0.000000",   ListStatus::Ok,     -0.0f},
      {"+3",          ListStatus::Ok,     3.0f},
      {"5.",          ListStatus::Ok,     5.0f},
      {".5",          ListStatus::Ok,     0.5f},
      {"-.5",         ListStatus::Ok,     -0.5f},
      {"16777216",    ListStatus::Ok,     16777216.0f},  // 2^24: the last exact digits
      {"16777217",    ListStatus::Ok,     16777216.0f},  // a tie, to the even neighbour
      {"16777219",    ListStatus::Ok,     16777220.0f},
      {"0.16777217",  ListStatus::Ok,     0.16777217f},
      {"999999999",   ListStatus::Ok,     1.0e9f},
      {"1234567890",  ListStatus::Ok,     1234567936.0f},
      {"0000000001",  ListStatus::Ok,     1.0f},
      {"1.23456789",  ListStatus::Ok,     1.23456789f},
      {"-99.9990",    ListStatus::Ok,     -99.999f},
      {"1677721.7",   ListStatus::Ok,     1677721.75f},
      {"-16.777217",  ListStatus::Ok,     -16.777217f},
      {"0.1",         ListStatus::Ok,     0.1f},
      {"0.3",         ListStatus::Ok,     0.3f},
      {"1.5e3",       ListStatus::Ok,     1500.0f},
      {"1.5E-3",      ListStatus::Ok,     0.0015f},
      {"1.5d2",       ListStatus::Ok,     150.0f},
      {"1.5-3",       ListStatus::Ok,     0.0015f},  // a sign right after the mantissa
      {"1.5+3",       ListStatus::Ok,     1500.0f},
      {"1e39",        ListStatus::Ok,     INF},
      {"-1e-50",      ListStatus::Ok,     -0.0f},
      {"-INF",        ListStatus::Ok,     -INF},
      {"-",           ListStatus::BadReal, 0.0f},
      {".",           ListStatus::BadReal, 0.0f},
      {"1.2.3",       ListStatus::BadReal, 0.0f},
      {"12a",         ListStatus::BadReal, 0.0f},
      {"1e",          ListStatus::BadReal, 0.0f},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    float value = 42.0f;
    ASSERT_EQ(readWithNext(c.text, value), c.status);
    if (c.status != ListStatus::Ok) {
      EXPECT_EQ(value, 42.0f) << "a refused value leaves the item alone";
      continue;
    }
    EXPECT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(c.value)) << value;
  }
  float value = 0.0f;
  ASSERT_EQ(readWithNext("NaN", value), ListStatus::Ok);
  EXPECT_TRUE(std::isnan(value));
}

TEST(ListReadPlainNumbers, SweepOfWrittenAndRandomNumbers) {
  std::mt19937 random(20260514);
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    const auto bits = static_cast<uint32_t>(random());
    const float value = std::bit_cast<float>(bits);
    // Renderings the program writes: list-style, and fixed fields of 9.4 and 8.3.
    if (std::isfinite(value)) {
      expectLikeTheLibrary(
          std::string(text, static_cast<std::size_t>(formatListReal(text, value))));
    }
    const float moderate = static_cast<float>(static_cast<int32_t>(bits) % 2000000) / 1000.0f;
    for (const auto& [width, decimals] : {std::pair{9, 4}, std::pair{8, 3}}) {
      formatFixedReal(text, moderate, width, decimals);
      if (text[0] != '*') expectLikeTheLibrary(std::string(text, static_cast<std::size_t>(width)));
    }
    // Digit strings of any length with a point anywhere and a sign.
    unsigned long long limit = 1;
    for (auto places = 1 + random() % 10; places > 0; --places) limit *= 10;
    const unsigned long long drawn = (static_cast<unsigned long long>(random()) << 32 | random());
    const int length = std::snprintf(text + 1, sizeof text - 2, "%llu", drawn % limit);
    const auto point = static_cast<int>(random() % static_cast<unsigned>(length + 1));
    text[0] = random() % 2 ? '-' : '+';
    std::memmove(text + 2 + point, text + 1 + point, static_cast<std::size_t>(length - point));
    text[1 + point] = '.';
    expectLikeTheLibrary(std::string(text, static_cast<std::size_t>(length) + 2));
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace gridharvest
