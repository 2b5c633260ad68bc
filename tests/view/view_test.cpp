// gridharvest-view's parts: the CSV reader and the statistics files it recognises, the grid
// spacing, the values packed into the page, and the command's refusals and outputs.
#include "view/view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "testing/scratch.h"
#include "view/coast.h"
#include "view/page.h"
#include "view/pagedata.h"
#include "view/statsfiles.h"

namespace gridharvest::view {
namespace {

using companion::Refusal;
using gridharvest::testing::TemporaryDirectory;

template <typename Step>
std::string refusalOf(Step step) {
  try {
    step();
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  ADD_FAILURE() << "no refusal";
  return {};
}

TEST(CsvReader, ReadsQuotedFieldsAndBothLineEnds) {
  const std::string text = "a,\"b, c\",\"say \"\"hi\"\"\"\r\n\"two\nlines\",,x\n\r\nlast";
  CsvReader reader(text);
  std::vector<std::string> fields;
  const std::vector<std::vector<std::string>> expected = {
      {"a", "b, c", "say \"hi\""}, {"two\nlines", "", "x"}, {""}, {"last"}};
  const int64_t lines[] = {1, 2, 4, 5};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_TRUE(reader.next(fields, "f.csv"));
    EXPECT_EQ(fields, expected[i]);
    EXPECT_EQ(reader.line(), lines[i]);
  }
  EXPECT_FALSE(reader.next(fields, "f.csv"));
}

TEST(CsvReader, RefusesBrokenQuotesNamingTheLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"a,b\r\n\"open,c\r\n", "'f.csv' line 2: a quoted field is not closed"},
      {"a\r\nb\r\n\"x\"y,1\r\n", "'f.csv' line 3: text after the closing quote of a field"},
  };
  for (const auto& c : cases) {
    CsvReader reader(c.text);
    std::vector<std::string> fields;
    EXPECT_EQ(refusalOf([&] {
                while (reader.next(fields, "f.csv")) {
                }
              }),
              c.message);
  }
}

TEST(StatsFiles, RecognisesTheThreeKindsByTheirHeader) {
  StatsFiles stats;
  EXPECT_TRUE(
      readStatsText("year,cells,below,fraction,count_fraction\r\n1934,10,4,0.4,0.38\r\n"
                    "1935,10,0,,\r\n",
                    "a.csv", "a.csv", stats));
  // area --unweighted: the count share alone.
  EXPECT_TRUE(readStatsText("year,cells,below,count_fraction\r\n1934,10,4,0.4\r\n", "u.csv",
                            "u.csv", stats));
  EXPECT_TRUE(
      readStatsText("start,end,years,severity,intensity,peak_year,peak\r\n"
                    "1930,1938,9,-20.5,-2.28,1934,-4.1\r\n",
                    "e.csv", "e.csv", stats));
  EXPECT_TRUE(
      readStatsText("lon,lat,mean,years,p\r\n-96.25,37.5,-2.5,7,0.01\r\n-98.75,37.5,,7,\r\n",
                    "c.csv", "c.csv", stats));
  EXPECT_TRUE(
      readStatsText("lon,lat,mean,years,against_years\r\n1,2,3,4,5\r\n", "d.csv", "d.csv", stats));
  EXPECT_TRUE(readStatsText("lon,lat,mean,years,against_years,p,q\r\n1,2,3,4,5,0.02,0.08\r\n",
                            "q.csv", "q.csv", stats));
  // Not ours: other columns, the optional columns out of order, a file without a header.
  EXPECT_FALSE(readStatsText("year,value\r\n1934,1\r\n", "x.csv", "x.csv", stats));
  EXPECT_FALSE(readStatsText("lon,lat,mean,years,p,against_years\r\n", "y.csv", "y.csv", stats));
  EXPECT_FALSE(readStatsText("", "z.csv", "z.csv", stats));

  ASSERT_EQ(stats.areas.size(), 2u);
  EXPECT_EQ(stats.areas[0].years, (std::vector<int32_t>{1934, 1935}));
  EXPECT_EQ(stats.areas[0].fractions[0], 0.4);
  EXPECT_TRUE(std::isnan(stats.areas[0].fractions[1]));
  EXPECT_EQ(stats.areas[1].fractions, (std::vector<double>{0.4}));
  ASSERT_EQ(stats.events.size(), 1u);
  ASSERT_EQ(stats.events[0].second.size(), 1u);
  EXPECT_EQ(stats.events[0].second[0].start, 1930);
  EXPECT_EQ(stats.events[0].second[0].end, 1938);
  EXPECT_EQ(stats.events[0].second[0].peakYear, 1934);
  ASSERT_EQ(stats.composites.size(), 3u);
  EXPECT_EQ(stats.composites[0].longitudes, (std::vector<double>{-96.25, -98.75}));
  EXPECT_EQ(stats.composites[0].pValues[0], 0.01);
  EXPECT_TRUE(std::isnan(stats.composites[0].means[1]));
  EXPECT_TRUE(stats.composites[0].qValues.empty());
  EXPECT_TRUE(stats.composites[1].pValues.empty());
  EXPECT_EQ(stats.composites[2].pValues, (std::vector<double>{0.02}));
  EXPECT_EQ(stats.composites[2].qValues, (std::vector<double>{0.08}));
  EXPECT_EQ(stats.read,
            (std::vector<std::string>{"a.csv", "u.csv", "e.csv", "c.csv", "d.csv", "q.csv"}));
}

TEST(StatsFiles, RefusesADamagedRecordNamingFileAndLine) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"year,cells,below,fraction\r\n1934,1,1,0.5\r\n1935,1,1\r\n",
       "'s.csv' line 3: 3 fields where the header has 4"},
      {"year,cells,below,fraction\r\n19x4,1,1,0.5\r\n",
       "'s.csv' line 2: field 1 '19x4' is not a year"},
      {"lon,lat,mean,years\r\n1,,2,3\r\n", "'s.csv' line 2: field 2 '' is empty"},
      {"lon,lat,mean,years\r\n1,2,0x1,3\r\n", "'s.csv' line 2: field 3 '0x1' is not a number"},
      {"lon,lat,mean,years\r\n1,2,inf,3\r\n", "'s.csv' line 2: field 3 'inf' is not a number"},
  };
  for (const auto& c : cases) {
    StatsFiles stats;
    EXPECT_EQ(refusalOf([&] { readStatsText(c.text, "s.csv", "s.csv", stats); }), c.message);
  }
}

// A table over storage of its own, with the given cells and values (year after year).
struct Table {
  ExtractTableStorage storage;
  ExtractTable table = storage.table();
  Table(const std::vector<std::pair<float, float>>& cells, const std::vector<int32_t>& years,
        const std::vector<float>& values) {
    table.rowCount = static_cast<int32_t>(cells.size());
    table.yearCount = static_cast<int32_t>(years.size());
    for (std::size_t r = 0; r < cells.size(); ++r) {
      table.longitudes[r] = cells[r].first;
      table.latitudes[r] = cells[r].second;
    }
    for (std::size_t k = 0; k < years.size(); ++k) {
      table.years[k] = years[k];
      for (std::size_t r = 0; r < cells.size(); ++r) {
        table.values.at(static_cast<int>(r) + 1, static_cast<int>(k) + 1) =
            values[k * cells.size() + r];
      }
    }
  }
};

TEST(GridExtent, ReachesHalfwayPastTheOuterCoordinatesOfEachAxis) {
  const struct {
    std::vector<std::pair<float, float>> cells;
    GridExtent extent;
  } cases[] = {
      {{{-125.0f, 25.0f}, {-122.5f, 25.0f}, {-115.0f, 30.0f}}, {-126.25, -111.25, 22.5, 32.5}},
      // Uneven latitudes, as a Gaussian grid's; one longitude takes the narrowest half tile.
      {{{10.0f, -1.5f}, {10.0f, 0.5f}, {10.0f, 3.0f}}, {9.0, 11.0, -2.5, 4.25}},
      {{{0.0f, 0.0f}, {0.125f, 0.125f}, {0.25f, 0.0f}}, {-0.0625, 0.3125, -0.0625, 0.1875}},
      {{{1.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}}, {0.5, 2.5, 0.5, 1.5}},  // a cell listed twice
      {{{7.0f, 7.0f}}, {6.75, 7.25, 6.75, 7.25}},  // one cell: half a degree
      // A cell off the others' step widens only its own neighbours' tiles.
      {{{0.0f, 0.0f}, {0.5f, 0.0f}, {0.7f, 0.0f}, {1.0f, 0.0f}}, {-0.25, 1.15, -0.1, 0.1}},
  };
  for (const auto& c : cases) {
    const Table t(c.cells, {2000}, std::vector<float>(c.cells.size(), 0.0f));
    const GridExtent extent = gridExtent(t.table);
    // The coordinates are floats: 0.7f is 0.7 within 2e-8.
    EXPECT_NEAR(extent.west, c.extent.west, 1e-6);
    EXPECT_NEAR(extent.east, c.extent.east, 1e-6);
    EXPECT_NEAR(extent.south, c.extent.south, 1e-6);
    EXPECT_NEAR(extent.north, c.extent.north, 1e-6);
  }
}

TEST(CellPositions, RefusesWhatNoMapCanShowNamingTheLine) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::pair<float, float> second;  // the first cell is at 0, 0
    const char* message;             // empty: drawn
  } cases[] = {
      {{nan, 1.0f},
       "'t.out' line 5: the cell cannot be drawn on the map: its longitude is no number"},
      {{1.0f, -inf},
       "'t.out' line 5: the cell cannot be drawn on the map: its latitude is no number"},
      {{1.0f, 90.5f},
       "'t.out' line 5: the cell cannot be drawn on the map: its latitude lies "
       "beyond a pole"},
      {{360.5f, 1.0f},
       "'t.out' line 5: the cell cannot be drawn on the map: its longitude lies "
       "beyond -360 to 360 degrees"},
      {{-360.0f, -90.0f}, ""},
      {{359.75f, 90.0f}, ""},
  };
  for (const auto& c : cases) {
    const Table t({{0.0f, 0.0f}, c.second}, {2000}, {0.0f, 0.0f});
    if (*c.message == 0) {
      EXPECT_NO_THROW(checkCellPositions(t.table, "t.out"));
    } else {
      EXPECT_EQ(refusalOf([&] { checkCellPositions(t.table, "t.out"); }), c.message);
    }
  }
}

TEST(Base64, MatchesTheStandardsVectors) {
  const struct {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},
               {"f", "Zg=="},
               {"fo", "Zm8="},
               {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="},
               {"fooba", "Zm9vYmE="},
               {"foobar", "Zm9vYmFy"}};
  for (const auto& c : cases) {
    const std::string bytes(c.bytes);
    std::string text((bytes.size() + 2) / 3 * 4, '?');
    base64(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), text.data());
    EXPECT_EQ(text, c.text);
  }
}

// Bits of a chunk read one at a time, least significant first.
class BitReader {
 public:
  BitReader(const std::vector<uint8_t>& bytes, std::size_t at) : bytes_(bytes), bit_(at * 8) {}
  int bit() {
    const std::size_t byte = bit_ / 8;
    const int value = byte < bytes_.size() ? (bytes_[byte] >> (bit_ % 8)) & 1 : 0;
    ++bit_;
    return value;
  }
  std::size_t bitsRead() const { return bit_; }

 private:
  const std::vector<uint8_t>& bytes_;
  std::size_t bit_;
};

// The codes of `q` for the whole table, read back independently of the page's way: base64, then
// each chunk's symbols matched bit by bit against its canonical Huffman code (codes assigned in
// order of length, then symbol, each read from its first bit on), the bits after a symbol,
// each code its prediction plus the unfolded difference. Checks the chunks' padding too.
std::vector<int> codesOf(const Quantised& q, int rows, int years) {
  static const std::string DIGITS =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<uint8_t> bytes;
  uint32_t word = 0;
  int filled = 0;
  for (char c : q.base64()) {
    if (c == '=') break;
    word = word << 6 | static_cast<uint32_t>(DIGITS.find(c));
    filled += 6;
    if (filled >= 8) {
      bytes.push_back(static_cast<uint8_t>(word >> (filled - 8)));
      filled -= 8;
    }
  }
  EXPECT_EQ(static_cast<int64_t>(q.base64().size()), q.characters);
  std::vector<int> codes(static_cast<std::size_t>(rows) * static_cast<std::size_t>(years), -1);
  std::size_t at = 0;
  for (const ValueChunk& chunk : q.chunks) {
    EXPECT_EQ(chunk.bytes % 3, 0);
    // (length, code) -> symbol.
    std::map<std::pair<int, int>, int> symbols;
    int code = 0;
    for (int length = 1; length <= 15; ++length) {
      for (int s = 0; s < VALUE_SYMBOLS; ++s) {
        if (chunk.lengths[static_cast<std::size_t>(s)] == length) symbols[{length, code++}] = s;
      }
      code <<= 1;
    }
    BitReader reader(bytes, at);
    const auto n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(chunk.positions);
    for (std::size_t i = 0; i < n; ++i) {
      int length = 0;
      int read = 0;
      auto found = symbols.end();
      while (found == symbols.end() && length < 16) {
        read = read << 1 | reader.bit();
        found = symbols.find({++length, read});
      }
      if (found == symbols.end()) {
        ADD_FAILURE() << "no symbol at value " << i;
        return codes;
      }
      const int symbol = found->second;
      int u = symbol;
      if (symbol >= 16) {
        const int extra = (symbol - 16) / 8 + 1;
        int low = 0;
        for (int b = 0; b < extra; ++b) low |= reader.bit() << b;
        u = ((8 + (symbol - 16) % 8) << extra) + low;
      }
      const int difference = (u & 1) != 0 ? -(u >> 1) - 1 : u >> 1;
      const std::size_t out =
          static_cast<std::size_t>(chunk.firstPosition) * static_cast<std::size_t>(rows) + i;
      int predicted = static_cast<int>(q.centreCode);
      if (chunk.predictor == Predictor::PREVIOUS_YEAR && i >= static_cast<std::size_t>(rows)) {
        predicted = codes[out - static_cast<std::size_t>(rows)];
      }
      if (chunk.predictor == Predictor::PREVIOUS_CELL && i % static_cast<std::size_t>(rows) != 0) {
        predicted = codes[out - 1];
      }
      codes[out] = (predicted + difference) & 0xFFFF;
    }
    // Four zero bytes at least after the bits, and nothing but zeros.
    const std::size_t end = at + static_cast<std::size_t>(chunk.bytes);
    EXPECT_LE((reader.bitsRead() + 7) / 8 + 4, end);
    for (std::size_t b = reader.bitsRead(); b < end * 8; ++b) {
      EXPECT_EQ((bytes[b / 8] >> (b % 8)) & 1, 0) << "padding bit " << b;
    }
    at = end;
  }
  EXPECT_EQ(at, bytes.size());
  return codes;
}

double valueOf(const Quantised& q, int code) {
  return static_cast<double>(q.baseThousandths + (code - 1) * q.stepThousandths) / 1000;
}

// Room for any page, and room for none below a step: the steps asked about are kept.
auto roomFrom(int64_t step, std::vector<int64_t>& asked) {
  return [step, &asked](const Quantised& q) -> int64_t {
    asked.push_back(q.stepThousandths);
    return q.stepThousandths >= step ? INT64_MAX : 0;
  };
}

TEST(Quantise, CodesThousandthsYearByYearWithMissingAsZero) {
  // Two cells, three years; -1.5 is the lowest value, so code 1 is -1.5.
  const Table t({{0.0f, 0.0f}, {0.5f, 0.0f}}, {1900, 1901, 1902},
                {-1.5f, 2.25f, MISSING_VALUE, 0.001f, -1.499f, 7.0f});
  std::string first;
  for (int threads : {1, 3}) {
    std::vector<int64_t> asked;
    const Quantised q = quantise(t.table, threads, roomFrom(1, asked));
    EXPECT_EQ(asked, (std::vector<int64_t>{1}));
    EXPECT_EQ(q.stepThousandths, 1);
    EXPECT_EQ(q.baseThousandths, -1500);
    EXPECT_EQ(q.codeCount, 8503);
    EXPECT_EQ(q.presentCount, 5);
    EXPECT_EQ(codesOf(q, 2, 3), (std::vector<int>{1, 3751, 0, 1502, 2, 8501}));
    if (first.empty()) first = q.base64();
    EXPECT_EQ(q.base64(), first);  // the same for any thread count
  }
}

TEST(Quantise, StoresValuesBeyondTheRangeAsBeyondItWithoutCoarseningTheOthers) {
  // Ten cells of one year (eight coded at once, two one by one), stored as they are from -9 to
  // 9; a value more than half a step beyond is stored as beyond, one step past the bound.
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> values = {-2.5f, 1.25f, 1e38f,   -inf,    0.5f,
                                     NAN,   9.0f,  9.0006f, 9.0004f, -9.0006f};
  std::vector<std::pair<float, float>> cells;
  for (std::size_t r = 0; r < values.size(); ++r) cells.emplace_back(static_cast<float>(r), 0.0f);
  const Table t(cells, {1900}, values);
  const struct {
    int64_t step;
    int64_t base, codeCount, above;
    std::vector<int> codes;
  } cases[] = {
      // The base and the top a step past -9 and 9: -9.001 is code 1, 9.001 code 18003.
      {1, -9001, 18004, 18003, {6502, 10252, 18003, 1, 9502, 0, 18002, 18003, 18002, 1}},
      // 9.0006 and -9.0006 lie within half a step of 9 and -9: stored as those.
      {5, -9005, 3604, 3603, {1302, 2052, 3603, 1, 1902, 0, 3602, 3602, 3602, 2}},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> asked;
    const Quantised q = quantise(t.table, 2, roomFrom(c.step, asked), {-9000, 9000});
    EXPECT_EQ(q.stepThousandths, c.step);
    EXPECT_EQ(q.baseThousandths, c.base);
    EXPECT_EQ(q.codeCount, c.codeCount);
    EXPECT_EQ(q.belowCode, 1);
    EXPECT_EQ(q.aboveCode, c.above);
    EXPECT_EQ(codesOf(q, static_cast<int>(values.size()), 1), c.codes) << c.step;
  }
  // Without a stored range the extreme values set the step of every value.
  std::vector<int64_t> asked;
  EXPECT_GT(quantise(t.table, 2, roomFrom(1, asked)).stepThousandths, 1'000'000);
}

TEST(Quantise, CodesEachValueAlikeWhereverItStands) {
  // Nine cells: eight values are coded side by side and the ninth alone. Year k holds value
  // (r + k) % 9 in row r, so that each value stands once alone and eight times among others;
  // its code is the same wherever it stands, and the spread is found the same way.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float value;
    int code;  // at step 0.001 from the base -1.500
  } cases[] = {
      {-1.5f, 1},          // the lowest
      {MISSING_VALUE, 0},  //
      {nan, 0},            // missing too
      {0.0f, 1501},        //
      {-0.0f, 1501},       //
      {0.0005f, 1502},     // just above the tie, as a float
      {-0.0005f, 1500},    // just above the tie too: -0.00050000002
      {1.2345f, 2736},     // 1.23450005 as a float: 1.235
      {2.5f, 4001},        // the highest
  };
  const std::size_t n = std::size(cases);
  std::vector<std::pair<float, float>> cells;
  for (std::size_t r = 0; r < n; ++r) cells.emplace_back(static_cast<float>(r), 0.0f);
  std::vector<int32_t> years;
  std::vector<float> values;
  for (std::size_t k = 0; k < n; ++k) {
    years.push_back(1900 + static_cast<int32_t>(k));
    for (std::size_t r = 0; r < n; ++r) values.push_back(cases[(r + k) % n].value);
  }
  const Table t(cells, years, values);
  std::vector<int64_t> asked;
  const Quantised q = quantise(t.table, 2, roomFrom(1, asked));
  EXPECT_EQ(q.baseThousandths, -1500);
  EXPECT_EQ(q.codeCount, 4003);
  EXPECT_EQ(q.presentCount, static_cast<int64_t>(n * (n - 2)));
  const std::vector<int> codes = codesOf(q, static_cast<int>(n), static_cast<int>(n));
  for (std::size_t k = 0; k < n; ++k) {
    for (std::size_t r = 0; r < n; ++r) {
      const std::size_t c = (r + k) % n;
      EXPECT_EQ(codes[k * n + r], cases[c].code) << "value " << cases[c].value << " in row " << r;
    }
  }
}

TEST(Quantise, RoundsTheTablesOwnValuesToTheStep) {
  // At 0.002 every value lies within 0.001 of the table's, more decimals than three too: the
  // lowest, -1.76056, is -1761 thousandths, so the base is -1762.
  const Table t({{0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}}, {1900, 1901},
                {-1.76056f, 0.0005f, 0.0015f, 2.9999f, -0.0034f, MISSING_VALUE});
  std::vector<int64_t> asked;
  const Quantised q = quantise(t.table, 2, roomFrom(2, asked));
  EXPECT_EQ(asked, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(q.stepThousandths, 2);
  EXPECT_EQ(q.baseThousandths, -1762);
  const std::vector<int> codes = codesOf(q, 3, 2);
  EXPECT_EQ(codes, (std::vector<int>{2, 882, 883, 2382, 880, 0}));
  const double expected[] = {-1.760, 0.000, 0.002, 3.000, -0.004};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(valueOf(q, codes[i]), expected[i]) << i;
}

TEST(Quantise, TakesTheFinestStepThatFits) {
  // 4000 values from -8 to 8; room only from a step of 0.005: 0.001 and 0.002 are tried first,
  // and every value drawn lies within half a step of the table's.
  std::vector<std::pair<float, float>> cells;
  for (int r = 0; r < 40; ++r) cells.emplace_back(static_cast<float>(r), 0.0f);
  std::vector<int32_t> years;
  for (int k = 0; k < 100; ++k) years.push_back(1900 + k);
  std::vector<float> values;
  for (int i = 0; i < 4000; ++i) values.push_back(-8.0f + 16.0f * static_cast<float>(i) / 3999.0f);
  const Table t(cells, years, values);
  std::vector<int64_t> asked;
  const Quantised q = quantise(t.table, 2, roomFrom(5, asked));
  EXPECT_EQ(asked, (std::vector<int64_t>{1, 2, 5}));
  EXPECT_EQ(q.stepThousandths, 5);
  EXPECT_EQ(q.baseThousandths, -8000);
  const std::vector<int> codes = codesOf(q, 40, 100);
  EXPECT_EQ(codes.front(), 1);
  EXPECT_EQ(codes.back(), 3201);  // 8.000 = -8 + 3200 * 0.005
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_NEAR(valueOf(q, codes[i]), values[i], 0.0025 + 1e-6);
  }
  // With no room at all, the coarsest step: every value one of two codes.
  asked.clear();
  const Quantised none = quantise(t.table, 2, roomFrom(INT64_MAX, asked));
  EXPECT_EQ(none.stepThousandths, 20000);
  EXPECT_EQ(asked.back(), 10000);  // the last step asked about; none is coarser than 20
}

TEST(Quantise, TellsEachChunkFromItsBestPrediction) {
  // 2048 cells and 1100 years: chunks of 128 years (2^18 values), the last of 76. Values smooth
  // from cell to cell, steady from year to year, or scattered, with missing ones here and there.
  const int rows = 2048;
  const int yearCount = 1100;
  std::vector<std::pair<float, float>> cells;
  for (int r = 0; r < rows; ++r) {
    cells.emplace_back(static_cast<float>(r % 64) * 0.5f, static_cast<float>(r / 64) * 0.5f);
  }
  std::vector<int32_t> years;
  for (int k = 0; k < yearCount; ++k) years.push_back(k + 1);
  const struct {
    const char* shape;
    float (*value)(int r, int k);
    Predictor predictor;
  } cases[] = {
      {"smooth from cell to cell",
       [](int r, int k) {
         return 3.0f * std::sin(0.002f * static_cast<float>(r) + 0.9f * static_cast<float>(k));
       },
       Predictor::PREVIOUS_CELL},
      {"steady from year to year",
       [](int r, int k) {
         return 5.0f * std::sin(1.7f * static_cast<float>(r * r % 97)) +
                0.002f * static_cast<float>(k % 3);
       },
       Predictor::PREVIOUS_YEAR},
      {"scattered",
       [](int r, int k) {
         // k + 1: in year 0 the hash of r alone would rise by a constant from cell to cell.
         const uint32_t h =
             (static_cast<uint32_t>(r) * 2654435761u ^ static_cast<uint32_t>(k + 1) * 2246822519u) *
             2654435761u;
         return static_cast<float>(h >> 8) / 16777216.0f * 12.0f - 6.0f;
       },
       Predictor::CENTRE},
  };
  for (const auto& c : cases) {
    std::vector<float> values;
    for (int k = 0; k < yearCount; ++k) {
      for (int r = 0; r < rows; ++r) {
        values.push_back((r * 31 + k * 17) % 97 == 0 ? MISSING_VALUE : c.value(r, k));
      }
    }
    const Table t(cells, years, values);
    std::string first;
    for (int threads : {1, 2, 3}) {
      std::vector<int64_t> asked;
      const Quantised q = quantise(t.table, threads, roomFrom(1, asked));
      ASSERT_EQ(q.chunks.size(), 9u) << c.shape;
      EXPECT_EQ(q.chunks[8].firstPosition, 1024);
      EXPECT_EQ(q.chunks[8].positions, 76);
      for (const ValueChunk& chunk : q.chunks) EXPECT_EQ(chunk.predictor, c.predictor) << c.shape;
      if (first.empty()) {
        first = q.base64();
        const std::vector<int> codes = codesOf(q, rows, yearCount);
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (!isPresent(values[i])) {
            ASSERT_EQ(codes[i], 0) << c.shape << " value " << i;
          } else {
            ASSERT_NEAR(valueOf(q, codes[i]), values[i], 0.0005 + 1e-6) << c.shape << " " << i;
          }
        }
      }
      EXPECT_EQ(q.base64(), first) << c.shape << ", " << threads << " threads";
    }
  }
}

TEST(Quantise, CodesDifferencesOfEveryWidthWithinTheLongestCode) {
  // Codes told from the middle code (values alternately below and above it) by differences of
  // every bit width, the width w in about one value of 2^(w+1): the frequencies would give codes
  // deeper than the page's table of VALUE_CODE_LONGEST bits, which must be limited; and the
  // largest differences (past half the codes' range) now and then, which take the last symbol.
  // Values from -32.7 to 32.7 at a step of 0.001: 65 403 codes.
  const int rows = 64;
  const int yearCount = 400;
  std::vector<std::pair<float, float>> cells;
  for (int r = 0; r < rows; ++r) cells.emplace_back(static_cast<float>(r), 0.0f);
  std::vector<int32_t> years;
  for (int k = 0; k < yearCount; ++k) years.push_back(k + 1);
  std::vector<float> values;
  uint32_t state = 1934;
  for (int i = 0; i < rows * yearCount; ++i) {
    state = state * 1664525u + 1013904223u;
    int width = 0;
    while (width < 15 && ((state >> (8 + width)) & 1) != 0) ++width;
    if (i % 97 == 0) width = 15;
    const int magnitude = std::min(
        width == 0 ? 0 : (1 << (width - 1)) | static_cast<int>(state & ((1u << (width - 1)) - 1)),
        32700);
    values.push_back(static_cast<float>((i & 1) != 0 ? magnitude : -magnitude) / 1000.0f);
  }
  values[0] = -32.7f;  // the spread's ends
  values[1] = 32.7f;
  const Table t(cells, years, values);
  std::vector<int64_t> asked;
  const Quantised q = quantise(t.table, 2, roomFrom(1, asked));
  ASSERT_EQ(q.stepThousandths, 1);
  ASSERT_EQ(q.chunks.size(), 1u);
  EXPECT_EQ(q.chunks[0].predictor, Predictor::CENTRE);
  int deepest = 0;
  for (const uint8_t length : q.chunks[0].lengths) deepest = std::max<int>(deepest, length);
  EXPECT_EQ(deepest, VALUE_CODE_LONGEST);
  EXPECT_GT(q.chunks[0].lengths[VALUE_SYMBOLS - 1], 0);
  const std::vector<int> codes = codesOf(q, rows, yearCount);
  for (std::size_t i = 0; i < values.size(); ++i) {
    ASSERT_NEAR(valueOf(q, codes[i]), values[i], 0.0005 + 1e-6) << i;
  }
}

// The text a command writes on its standard output; empty when it fails.
std::string commandText(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    text.append(buffer, got);
  return pclose(pipe) == 0 ? text : std::string();
}

// TMPDIR set to a scratch folder for the life of the object, as it was before afterwards.
class ScratchTemporaryFolder {
 public:
  ScratchTemporaryFolder() {
    const char* before = std::getenv("TMPDIR");
    if (before != nullptr) before_ = before;
    had_ = before != nullptr;
    setenv("TMPDIR", folder_.path().c_str(), 1);
  }
  ~ScratchTemporaryFolder() {
    if (had_) {
      setenv("TMPDIR", before_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  bool empty() const { return std::filesystem::is_empty(folder_.path()); }

 private:
  TemporaryDirectory folder_;
  std::string before_;
  bool had_ = false;
};

TEST(CoastDump, DumpsWhatGmtsCommandDumpsThroughTheLibraryOrTheCommand) {
  // The Gulf coast from Texas to Alabama, as GMT's own command dumps it: the child's dump,
  // whether it loads GMT's library or (with no library of that name) runs the command, reads
  // the same.
  const std::string region = " -R-100/-88/24/32 -Dl -A1000 -M --GMT_HISTORY=false";
  const std::string shores = commandText("gmt coast" + region + " -W 2>/dev/null");
  const std::string borders = commandText("gmt coast" + region + " -N1 2>/dev/null");
  if (shores.empty() || borders.empty()) GTEST_SKIP() << "GMT with its coastlines not installed";
  const std::vector<std::vector<float>> expectedShores = readSegments(shores);
  const std::vector<std::vector<float>> expectedBorders = readSegments(borders);
  ASSERT_FALSE(expectedShores.empty());
  ASSERT_FALSE(expectedBorders.empty());  // the border with Mexico
  for (const char* library : {GMT_LIBRARY, "libgridharvest-no-such-library.so"}) {
    const ScratchTemporaryFolder scratch;
    CoastLines lines;
    {
      CoastDump dump("gmt", library);
      dump.start({-100, -88, 24, 32});
      lines = dump.lines();
    }
    EXPECT_EQ(lines.missing, "") << library;
    EXPECT_EQ(lines.shores, expectedShores) << library;
    EXPECT_EQ(lines.borders, expectedBorders) << library;
    EXPECT_TRUE(scratch.empty()) << library;  // GMT's files and the dumps removed
  }
}

TEST(CoastDump, LeavesNothingBehindWhenNotAskedOrNotInstalled) {
  const ScratchTemporaryFolder scratch;
  {
    // Never sent a region: the child, still loading GMT or waiting, is ended with the dump.
    CoastDump dump;
  }
  {
    // The lines of a dump never started: none, and nothing said missing.
    CoastDump dump;
    const CoastLines lines = dump.lines();
    EXPECT_TRUE(lines.shores.empty() && lines.borders.empty());
    EXPECT_EQ(lines.missing, "");
  }
  {
    // No such command on the PATH: no coastlines, and the reason.
    CoastDump dump("gridharvest-no-such-gmt");
    dump.start({-103, -94, 36, 41});
    EXPECT_TRUE(dump.done());
    EXPECT_NE(dump.lines().missing.find("not installed"), std::string::npos);
  }
  EXPECT_TRUE(scratch.empty());
}

TEST(Page, TextsCannotCloseTheScript) {
  EXPECT_EQ(jsonString("a\"b\\c</script>\n"), "\"a\\\"b\\\\c\\u003c/script\\u003e\\u000a\"");
  EXPECT_EQ(htmlText("a<b>&\"'c"), "a&lt;b&gt;&amp;&quot;&#39;c");
}

// The command on a folder of its own, its error stream captured.
struct Command {
  int status;
  std::string errors;
};
Command runCommand(std::vector<const char*> arguments) {
  ::testing::internal::CaptureStderr();
  const int status = runView(arguments);
  return {status, ::testing::internal::GetCapturedStderr()};
}

void writeFile(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(CoastDump, SaysWhatGmtSaidWhenItsDumpFails) {
  // A "gmt" that fails as GMT's coast module does, for the dump by the command.
  const ScratchTemporaryFolder scratch;
  const TemporaryDirectory bin;
  writeFile(bin / "gmt",
            "#!/bin/sh\necho 'coast [ERROR]: Map region exceeds 360 degrees' >&2\n"
            "echo 'coast [ERROR]: Map region exceeds 360 degrees' >&2\nexit 72\n");
  std::filesystem::permissions(bin / "gmt", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", bin.path().c_str(), 1);
  CoastLines lines;
  {
    CoastDump dump("gmt", "libgridharvest-no-such-library.so");
    dump.start({-10, 400, -20, 20});
    lines = dump.lines();
  }
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(lines.missing,
            "GMT could not dump the coastlines (coast [ERROR]: Map region exceeds 360 degrees), "
            "so the map has no coastlines or borders");
  EXPECT_TRUE(lines.shores.empty());
}

constexpr std::string_view TABLE =
    " nrows =      2\n ncols =      4\n lon  lat   1934  1935\n"
    "  -96.2500  37.5000  -2.50000  1.25000\n  -95.7500  37.5000  0.50000 -99.999\n";
constexpr std::string_view AVERAGE = "  -96.0000  37.5000\n 1934\t   -1.0000\n 1935\t    1.2500\n";

TEST(Command, RefusesMissingAndDamagedFilesWritingNothing) {
  const TemporaryDirectory folder;
  const std::string page = folder / "Gridharvest.html";
  const std::string dir = folder.path().string();
  Command c = runCommand({"-d", dir.c_str()});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.errors.find("Gridharvest.out"), std::string::npos) << c.errors;

  writeFile(folder / "Gridharvest.out",
            " nrows =      1\n ncols =      3\n lon  lat   1934\n  -96.2500  37.5000  x.5\n");
  writeFile(folder / "Gridharvest.ave", AVERAGE);
  c = runCommand({"-d", dir.c_str()});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.errors.find("Gridharvest.out' line 4"), std::string::npos) << c.errors;

  // A table cut short after its first row.
  writeFile(folder / "Gridharvest.out", TABLE.substr(0, TABLE.rfind("  -95.75")));
  c = runCommand({"-d", dir.c_str()});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.errors.find(
                "Gridharvest.out' ends early, after 4 lines: 1 row of the 2 its line 1 announces"),
            std::string::npos)
      << c.errors;

  writeFile(folder / "Gridharvest.out", TABLE);
  writeFile(folder / "stats.csv", "year,cells,below,fraction\r\n1934,2,1\r\n");
  c = runCommand({"-d", dir.c_str()});
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.errors.find("stats.csv' line 2: 3 fields where the header has 4"), std::string::npos)
      << c.errors;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            3);  // the run's two files and the CSV: no page, no temporary file
}

TEST(Command, WritesThePageAndKeepsAnExistingOneWithoutForce) {
  const TemporaryDirectory folder;
  const std::string dir = folder.path().string();
  writeFile(folder / "Gridharvest.out", TABLE);
  writeFile(folder / "Gridharvest.ave", AVERAGE);
  // Without GMT on the path: the page has no coastlines, and the command says so.
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", "/nonexistent", 1);
  Command c = runCommand({"--dir", dir.c_str(), "-T", "Kansas </script>", "-z", "-3/3"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(c.errors.find("no coastlines"), std::string::npos) << c.errors;
  const std::string page = readFile(folder / "Gridharvest.html");
  // The blocks taken for the page before it was written are its own: none beyond its end.
  struct stat status {};
  ASSERT_EQ(stat((folder / "Gridharvest.html").c_str(), &status), 0);
  EXPECT_LE(status.st_blocks * 512, (status.st_size + 4095) / 4096 * 4096 + 4096);
  EXPECT_NE(page.find("<title>gridharvest 1934 Kansas &lt;/script&gt;</title>"), std::string::npos);
  EXPECT_NE(page.find("\"range\":[-3,3]"), std::string::npos);
  // -2.5, 1.25, 0.5, missing from -2.5 by 0.001: codes 1, 3751, 3001, 0 of 0 to 3752.
  // Stored as they are from -9 to 9: the colour range and its width again on either side.
  EXPECT_NE(page.find("\"base\":-2500,\"step\":1,\"codes\":3753,\"centre\":1876,\"below\":0,"
                      "\"above\":0,\"lowest\":-9000,\"highest\":9000,\"present\":3"),
            std::string::npos);
  EXPECT_NE(page.find("\"shores\":[],\"borders\":[]"), std::string::npos);
  // The page says so too.
  EXPECT_NE(page.find("so the map has no coastlines or borders.\"]"), std::string::npos);
  EXPECT_EQ(page.find("GRIDHARVEST_"), std::string::npos);  // every marker filled
  EXPECT_EQ(page.find("src="), std::string::npos);          // nothing loaded from elsewhere
  EXPECT_EQ(page.find("href="), std::string::npos);

  writeFile(folder / "Gridharvest.html", "mine");
  c = runCommand({"-d", dir.c_str()});
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(readFile(folder / "Gridharvest.html"), "mine");
  setenv("PATH", "/nonexistent", 1);
  c = runCommand({"-d", dir.c_str(), "--force"});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(c.status, 0);
  EXPECT_NE(readFile(folder / "Gridharvest.html"), "mine");
}

// Sets a file's modification time to `nanoseconds` since 1970.
void setModified(const std::string& path, int64_t nanoseconds) {
  const timespec times[2] = {{nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000},
                             {nanoseconds / 1'000'000'000, nanoseconds % 1'000'000'000}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(Command, RefusesFramesOrCellPlotsOlderThanTheTable) {
  // The table, the lists and the files they name all at one time, to the nanosecond, but the
  // one named older by a nanosecond.
  constexpr int64_t NOW = 1'767'225'600'123'456'789;
  const char* const files[] = {"Gridharvest.lst", "1934.xyz", "1935.xyz", "psdi.lst",
                               "NADA-96.25037.500.xyz"};
  const struct {
    const char* older;    // none: every file of the run's time
    const char* message;  // after the folder's path and a slash; empty: the page is made
  } cases[] = {
      {nullptr, ""},
      {"Gridharvest.lst",
       "Gridharvest.lst is older than Gridharvest.out: the frames are from an "
       "earlier run"},
      {"1935.xyz", "1935.xyz is older than Gridharvest.out: the frames are from an earlier run"},
      {"psdi.lst",
       "psdi.lst is older than Gridharvest.out: the cell plots are from an earlier run"},
      {"NADA-96.25037.500.xyz",
       "NADA-96.25037.500.xyz is older than Gridharvest.out: the cell "
       "plots are from an earlier run"},
  };
  for (const auto& c : cases) {
    const TemporaryDirectory folder;
    const std::string dir = folder.path().string();
    writeFile(folder / "Gridharvest.out", TABLE);
    writeFile(folder / "Gridharvest.ave", AVERAGE);
    // As the program writes them: names padded with blanks, a cell plot's with a TAB and "N".
    writeFile(folder / "Gridharvest.lst", "1934.xyz      \n1935.xyz      \n1936.xyz      \n");
    writeFile(folder / "psdi.lst", "NADA-96.25037.500.xyz   \tN\n");
    for (const char* name : files) {
      if (std::string_view(name).ends_with(".xyz")) writeFile(folder / name, "#Lon, Lat, PDSI\n");
    }
    setModified(folder / "Gridharvest.out", NOW);
    for (const char* name : files) {
      setModified(folder / name, c.older && std::string_view(c.older) == name ? NOW - 1 : NOW);
    }
    const Command command = runCommand({"-d", dir.c_str()});
    if (*c.message == 0) {
      EXPECT_EQ(command.status, 0) << command.errors;
      continue;
    }
    EXPECT_EQ(command.status, 1) << c.message;
    EXPECT_EQ(command.errors, "gridharvest-view: " + dir + "/" + c.message + "\n");
  }
}

TEST(Command, DrawsACompositeOnTheTablesCellsOrRefusesIt) {
  const struct {
    const char* rows;     // after the header
    const char* message;  // after the file's path; empty: the page is made
  } cases[] = {
      {"-96.25,37.5,-1.5,2\r\n-95.75004,37.5,0.5,2\r\n", ""},
      {"-96.25,37.5,-1.5,2\r\n\r\n-96,37.5,0.5,2\r\n",
       "' line 4: the cell -96, 37.5 is none of the table's cells"},
      {"-95.75,37.4999,0.5,2\r\n",
       "' line 2: the cell -95.75, 37.4999 is none of the table's cells"},
  };
  for (const auto& c : cases) {
    const TemporaryDirectory folder;
    const std::string dir = folder.path().string();
    writeFile(folder / "Gridharvest.out", TABLE);
    writeFile(folder / "Gridharvest.ave", AVERAGE);
    writeFile(folder / "c.csv", std::string("lon,lat,mean,years\r\n") + c.rows);
    const Command command = runCommand({"-d", dir.c_str()});
    if (*c.message == 0) {
      EXPECT_EQ(command.status, 0) << command.errors;
      continue;
    }
    EXPECT_EQ(command.status, 1);
    EXPECT_EQ(command.errors, "gridharvest-view: '" + dir + "/c.csv" + c.message + "\n");
  }
}

TEST(Command, KeepsTextsLaidIntoThePageOutOfItsMarkers) {
  const TemporaryDirectory folder;
  const std::string dir = folder.path().string();
  writeFile(folder / "Gridharvest.out", TABLE);
  writeFile(folder / "Gridharvest.ave", AVERAGE);
  const std::string title = "x /*GRIDHARVEST_DATA*/ GRIDHARVEST_VALUES GRIDHARVEST_TITLE 'q'";
  const Command c = runCommand({"-d", dir.c_str(), "-T", title.c_str()});
  EXPECT_EQ(c.status, 0) << c.errors;
  const std::string page = readFile(folder / "Gridharvest.html");
  EXPECT_NE(page.find("<title>gridharvest 1934 x /*GRIDHARVEST_DATA*/ GRIDHARVEST_VALUES "
                      "GRIDHARVEST_TITLE &#39;q&#39;</title>"),
            std::string::npos);
  EXPECT_NE(page.find("const GH_DATA = {\"title\":\"x /*GRIDHARVEST_DATA*/ GRIDHARVEST_VALUES "
                      "GRIDHARVEST_TITLE 'q'\",\"label\""),
            std::string::npos);
  EXPECT_NE(page.find("const GH_CODING = {\"base\":-2500,"), std::string::npos);
  // The values' base64 in their element.
  const std::string element = "<script type=\"application/octet-stream\" id=\"values-0\">";
  const std::size_t values = page.find(element) + element.size();
  const std::string text = page.substr(values, page.find("</script>", values) - values);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(
      text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
      std::string::npos)
      << text;
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

// Bytes this process has read so far (Linux's count of read calls' bytes); -1 where unknown.
int64_t bytesRead() {
  std::ifstream io("/proc/self/io");
  for (std::string field; io >> field;) {
    int64_t value = 0;
    io >> value;
    if (field == "rchar:") return value;
  }
  return -1;
}

TEST(StatsFiles, ReadsOnlyTheFirstLineOfAFileNotRecognised) {
  const TemporaryDirectory folder;
  // An export's tidy CSV of 64 MB, a hole after its header, then a composite.
  {
    std::ofstream file(folder / "tidy.csv", std::ios::binary);
    file << "lon,lat,year,value\n";
  }
  std::filesystem::resize_file(folder / "tidy.csv", 64 << 20);
  writeFile(folder / "z.csv", "lon,lat,mean,years\r\n-96.25,37.5,-1.5,3\r\n");
  const int64_t before = bytesRead();
  if (before < 0) GTEST_SKIP() << "no /proc/self/io";
  const StatsFiles stats = readStatsFiles(folder.path().string());
  EXPECT_LT(bytesRead() - before, 1 << 20);
  EXPECT_EQ(stats.read, std::vector<std::string>{"z.csv"});
  ASSERT_EQ(stats.composites.size(), 1u);
  EXPECT_EQ(stats.composites[0].means, std::vector<double>{-1.5});
}

TEST(Command, GivesAGlobalMapItsCoastlines) {
  // Cells every 10 degrees all round: their tiles and a degree beyond span 380 degrees.
  const TemporaryDirectory folder;
  const std::string dir = folder.path().string();
  if (commandText("cd '" + dir + "' && gmt coast -R0/10/50/60 -Dl -M -W 2>/dev/null").empty()) {
    GTEST_SKIP() << "GMT with its coastlines not installed";
  }
  std::filesystem::remove(folder / "gmt.history");
  std::string table = " nrows =    648\n ncols =      3\n lon  lat   1934\n";
  for (int lat = -85; lat <= 85; lat += 10) {
    for (int lon = 0; lon < 360; lon += 10) {
      table += "  " + std::to_string(lon) + ".0000 " + std::to_string(lat) + ".0000 1.000\n";
    }
  }
  writeFile(folder / "Gridharvest.out", table);
  writeFile(folder / "Gridharvest.ave", "  175.0000   0.0000\n 1934\t    1.0000\n");
  const Command c = runCommand({"-d", dir.c_str()});
  EXPECT_EQ(c.status, 0) << c.errors;
  EXPECT_EQ(c.errors, "");
  const std::string page = readFile(folder / "Gridharvest.html");
  EXPECT_NE(page.find("\"shores\":[["), std::string::npos);
  EXPECT_NE(page.find("\"borders\":[["), std::string::npos);
}

TEST(Command, RefusesAWrongCommandLineWithStatus2) {
  const struct {
    std::vector<const char*> arguments;
    const char* message;  // the first line on the error stream
  } cases[] = {
      {{"--range", "6/-6"}, "gridharvest-view: --range '6/-6': LOW must be below HIGH"},
      {{"-z", "6"}, "gridharvest-view: --range takes LOW/HIGH, such as -6/6, not '6'"},
      {{"--range", "a/b"}, "gridharvest-view: --range takes LOW/HIGH, such as -6/6, not 'a/b'"},
      {{"-z", "-6,6"}, "gridharvest-view: --range '-6,6': a range is written FIRST/LAST: -6/6"},
      {{"-z", "-6/6", "--range", "-3/3"}, "gridharvest-view: option '--range' given twice"},
      {{"-T", "a", "-T", "b"}, "gridharvest-view: option '-T' given twice"},
      {{"--frobnicate"}, "gridharvest-view: unknown option '--frobnicate'"},
      {{"-o"}, "gridharvest-view: -o needs a value"},
      {{"page.html"}, "gridharvest-view: unexpected argument 'page.html'"},
  };
  for (const auto& c : cases) {
    const Command command = runCommand(c.arguments);
    EXPECT_EQ(command.status, 2) << c.message;
    EXPECT_EQ(command.errors.substr(0, command.errors.find('\n')), c.message);
    EXPECT_NE(command.errors.find("\nusage: gridharvest-view"), std::string::npos)
        << command.errors;
  }
}

TEST(Command, AnswersHelpAndVersionOnTheStandardOutput) {
  for (const char* asked : {"-h", "--help", "--version"}) {
    ::testing::internal::CaptureStdout();
    const Command c = runCommand({asked});
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.status, 0) << asked;
    EXPECT_EQ(c.errors, "") << asked;
    if (std::string_view(asked) == "--version") {
      EXPECT_EQ(out, "gridharvest-view " GRIDHARVEST_VERSION "\n");
    } else {
      EXPECT_EQ(out.rfind("usage: gridharvest-view [-d DIR] [-o FILE.html]", 0), 0u) << out;
      EXPECT_NE(out.find("-z, --range LOW/HIGH"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace gridharvest::view
