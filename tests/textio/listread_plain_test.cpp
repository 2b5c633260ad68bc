// List-style reals wherever they stand: the read's first value, found after a new line is taken,
// and a value further along its line, found by the next-item step's early exit, must give the
// same float, bit for bit, or the same status; plain decimal texts must also give the C
// library's correctly rounded float.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "textio/format.h"
#include "textio/listread.h"

namespace gridharvest {
namespace {

// Reads `value` twice in one read, first as the read's first item and then further on its
// line, with a third item after it so that what ends the second value matters.
void expectSameReading(const std::string& value) {
  TextInput input = TextInput::fromText(value + "  " + value + " 7\n");
  ListRead read(input);
  float general = 1.0f;
  float plain = 2.0f;
  const ListStatus generalStatus = read.real(general);
  const ListStatus plainStatus = read.real(plain);
  EXPECT_EQ(plainStatus, generalStatus) << "'" << value << "'";
  if (generalStatus == ListStatus::Ok && plainStatus == ListStatus::Ok) {
    EXPECT_EQ(std::bit_cast<uint32_t>(plain), std::bit_cast<uint32_t>(general))
        << "'" << value << "' gives " << plain << " and " << general;
    float next = 0.0f;
    EXPECT_EQ(read.real(next), ListStatus::Ok) << "'" << value << "'";
    EXPECT_EQ(next, 7.0f) << "'" << value << "'";
  }
}

TEST(ListReadPlainNumbers, EdgesOfThePlainForm) {
  const char* const values[] = {
      "0",          "-0",         "-0.000000", "+3",         "5.",         ".5",
      "-.5",        "16777216",   "16777217",  "0.16777217", "999999999",  "1234567890",
      "0000000001", "1.23456789", "-99.9990",  "1677721.7",  "-16.777217", "1.5e3",
      "1.5E-3",     "1.5d2",      "1.5-3",     "1.5+3",      "-",          ".",
      "1.2.3",      "12a",        "NaN",       "-INF",       "0.1",        "0.3",
  };
  for (const char* value : values) expectSameReading(value);
}

TEST(ListReadPlainNumbers, SweepOfWrittenAndRandomNumbers) {
  std::mt19937 random(20260514);
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    const auto bits = static_cast<uint32_t>(random());
    const float value = std::bit_cast<float>(bits);
    // Renderings the program writes: list-style, and fixed fields of 9.4 and 8.3.
    expectSameReading(std::string(text, static_cast<std::size_t>(formatListReal(text, value))));
    const float moderate = static_cast<float>(static_cast<int32_t>(bits) % 2000000) / 1000.0f;
    formatFixedReal(text, moderate, 9, 4);
    expectSameReading(std::string(text + 1, 8));
    // Digit strings of any length with a point anywhere.
    unsigned long long limit = 1;
    for (auto places = 1 + random() % 10; places > 0; --places) limit *= 10;
    const unsigned long long drawn = (static_cast<unsigned long long>(random()) << 32 | random());
    const int length = std::snprintf(text + 1, sizeof text - 2, "%llu", drawn % limit);
    const auto point = static_cast<int>(random() % static_cast<unsigned>(length + 1));
    text[0] = random() % 2 ? '-' : '+';
    std::memmove(text + 2 + point, text + 1 + point, static_cast<std::size_t>(length - point));
    text[1 + point] = '.';
    const std::string plain(text, static_cast<std::size_t>(length) + 2);
    expectSameReading(plain);
    TextInput input = TextInput::fromText(plain);
    float read = 0.0f;
    ASSERT_EQ(ListRead(input).real(read), ListStatus::Ok) << plain;
    ASSERT_EQ(std::bit_cast<uint32_t>(read),
              std::bit_cast<uint32_t>(std::strtof(plain.c_str(), nullptr)))
        << plain;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace gridharvest
