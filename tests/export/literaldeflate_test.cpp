// The literal-only zlib encoder, its streams inflated by zlib itself: data of every kind of byte
// spread (one value, noise that is stored, frequencies that make the optimal code too deep,
// lines of different spreads) comes back byte for byte, within the bound, smaller where it can.
#include "export/literaldeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gridharvest::runexport {
namespace {

std::vector<uint8_t> repeated(std::size_t size, uint8_t value) {
  return std::vector<uint8_t>(size, value);
}

std::vector<uint8_t> noise(std::size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  return data;
}

// Symbol i of 26 occurs as often as the i-th Fibonacci number: the optimal code of such
// frequencies is 25 bits deep, past deflate's 15.
std::vector<uint8_t> fibonacci() {
  std::vector<uint8_t> data;
  uint64_t a = 1;
  uint64_t b = 1;
  for (uint8_t symbol = 0; symbol < 26; ++symbol) {
    data.insert(data.end(), a, static_cast<uint8_t>(symbol * 7));
    const uint64_t next = a + b;
    a = b;
    b = next;
  }
  return data;
}

// Four lines as the shuffled floats of a chunk give them: three of near noise in a few values'
// range, one of a few exponent bytes.
std::vector<uint8_t> floatLines(std::size_t line) {
  std::mt19937 random(7);
  std::vector<uint8_t> data(4 * line);
  for (std::size_t i = 0; i < 3 * line; ++i) data[i] = static_cast<uint8_t>(random() % 200);
  for (std::size_t i = 3 * line; i < 4 * line; ++i) {
    data[i] = static_cast<uint8_t>(0x3e + random() % 3);
  }
  return data;
}

TEST(LiteralDeflate, ZlibInflatesWhatItWrites) {
  const struct {
    const char* about;
    std::vector<uint8_t> data;
    std::size_t lineLength;
    double largestShare;  // the stream's length at most this share of the data's, 0: no bound
  } cases[] = {
      {"empty", {}, 0, 0},
      {"one byte", {42}, 0, 0},
      {"one value", repeated(100000, 0xc2), 0, 0.13},
      {"one value, short last line", repeated(100001, 0), 25000, 0.13},
      {"noise, stored in several blocks", noise(200000, 1), 0, 1.001},
      {"noise in short lines", noise(70000, 2), 1000, 1.01},
      {"frequencies too deep for deflate", fibonacci(), 0, 0.5},
      {"lines of floats", floatLines(65000), 65000, 0.8},
      {"lines of floats, line longer than the data", floatLines(100), 1000000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.about);
    const std::size_t bound = deflateLiteralsBound(c.data.size(), c.lineLength);
    std::vector<uint8_t> stream(bound + 64, 0xee);
    const std::size_t length =
        deflateLiterals(c.data.data(), c.data.size(), c.lineLength, stream.data());
    EXPECT_LE(length, bound);
    EXPECT_EQ(stream[bound], 0xee);  // nothing written past the bound
    std::vector<uint8_t> back(c.data.size() + 1);
    uLongf size = back.size();
    ASSERT_EQ(uncompress(back.data(), &size, stream.data(), length), Z_OK);
    back.resize(size);
    EXPECT_EQ(back, c.data);
    if (c.largestShare > 0) {
      EXPECT_LE(static_cast<double>(length), c.largestShare * static_cast<double>(c.data.size()));
    }
  }
}

}  // namespace
}  // namespace gridharvest::runexport
