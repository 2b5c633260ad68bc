#include "import/classicfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gridharvest::atlasimport {
namespace {

// A classic header written field by field, as the format lays it out, with whatever begins,
// counts and tags a case gives: nothing is worked out here that the scanner works out.
class Header {
 public:
  explicit Header(int version) : version_(version) {
    bytes_ = std::string("CDF") + static_cast<char>(version);
  }
  Header& word(uint64_t number) { return big(number, 4); }
  Header& count(uint64_t number) { return big(number, version_ == 5 ? 8 : 4); }
  Header& offset(uint64_t number) { return big(number, version_ == 1 ? 4 : 8); }
  Header& name(const std::string& text) {
    count(text.size());
    bytes_ += text;
    bytes_.append((4 - text.size() % 4) % 4, '\0');
    return *this;
  }
  Header& absent() { return word(0).count(0); }
  // A variable without attributes; its vsize is the writer's and not read.
  Header& variable(const std::string& variableName, std::vector<uint64_t> dimensions, uint32_t type,
                   uint64_t begin) {
    name(variableName).count(dimensions.size());
    for (uint64_t dimension : dimensions) count(dimension);
    return absent().word(type).big(0, version_ == 5 ? 8 : 4).offset(begin);
  }
  const std::string& bytes() const { return bytes_; }

 private:
  Header& big(uint64_t number, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) {
      bytes_ += static_cast<char>(number >> shift);
    }
    return *this;
  }
  int version_;
  std::string bytes_;
};

constexpr uint32_t DIMENSIONS = 0x0A, VARIABLES = 0x0B, ATTRIBUTES = 0x0C;
constexpr uint32_t SHORT = 3, INT = 4, DOUBLE = 6;

// numrecs, then time (the record dimension) and lat of `latitudes`, no global attributes.
Header withDimensions(int version, uint64_t records, uint64_t latitudes) {
  Header header(version);
  header.count(records)
      .word(DIMENSIONS)
      .count(2)
      .name("time")
      .count(0)
      .name("lat")
      .count(latitudes);
  header.absent();
  return header;
}

TEST(ClassicHeader, DeclaredLengthWorkedOutByHand) {
  struct Case {
    const char* name;
    std::string bytes;
    uint64_t length;
    const char* variable;
  };
  const Case cases[] = {
      // 4 + numrecs + three absent lists of 8 bytes.
      {"empty", Header(1).count(0).absent().absent().absent().bytes(), 32, ""},
      {"empty CDF-5", Header(5).count(0).absent().absent().absent().bytes(), 4 + 8 + 3 * 12, ""},
      // lat(lat) of 3 doubles from byte 200: 200 + 24.
      {"one fixed variable",
       withDimensions(1, 0, 3).word(VARIABLES).count(1).variable("lat", {1}, DOUBLE, 200).bytes(),
       224, "lat"},
      // A lone record variable's records are not padded: 3 records of one short from 100 end
      // at 100 + 2 * 2 + 2.
      {"one record variable, unpadded",
       withDimensions(1, 3, 1).word(VARIABLES).count(1).variable("t", {0}, SHORT, 100).bytes(), 106,
       "t"},
      // Two: a record is 4 (the short padded) + 4; the int of the last record ends at
      // 204 + 2 * 8 + 4, past the short's 200 + 2 * 8 + 2.
      {"two record variables, padded",
       withDimensions(1, 3, 1)
           .word(VARIABLES)
           .count(2)
           .variable("s", {0}, SHORT, 200)
           .variable("i", {0, 1}, INT, 204)
           .bytes(),
       224, "i"},
      // A streamed file leaves the count to its length: only fixed variables count.
      {"streamed records",
       withDimensions(2, 0xFFFFFFFF, 5)
           .word(VARIABLES)
           .count(2)
           .variable("lat", {1}, DOUBLE, 300)
           .variable("i", {0, 1}, INT, 340)
           .bytes(),
       340, "lat"},
      {"no records yet",
       withDimensions(5, 0, 5).word(VARIABLES).count(1).variable("i", {0, 1}, INT, 400).bytes(),
       // No values: the header alone. Magic and numrecs; the dimension list's head and two
       // names of 8 + 4 with their lengths; absent attributes; the variable list's head; the
       // variable's name, rank, two ids, absent attributes, type, vsize and begin.
       (4 + 8) + (12 + 2 * (12 + 8)) + 12 + 12 + (12 + 8 + 2 * 8 + 12 + 4 + 8 + 8), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassicExtent extent;
    ASSERT_EQ(scanClassicHeader(c.bytes, extent), ClassicStatus::Ok);
    EXPECT_EQ(extent.length, c.length);
    EXPECT_EQ(extent.variable, c.variable);
    EXPECT_EQ(extent.headerLength, c.bytes.size());
  }
}

TEST(ClassicHeader, WhatIsNoWholeClassicHeader) {
  const std::string valid =
      withDimensions(1, 2, 1).word(VARIABLES).count(1).variable("i", {0, 1}, INT, 100).bytes();
  struct Case {
    const char* name;
    std::string bytes;
    ClassicStatus status;
  };
  const Case cases[] = {
      {"netCDF-4", std::string("\x89HDF\r\n\x1a\n", 8), ClassicStatus::NotClassic},
      {"version 3", std::string("CDF\x03", 4) + valid.substr(4), ClassicStatus::NotClassic},
      {"too short to tell", "CD", ClassicStatus::Unfinished},
      {"cut in a name", valid.substr(0, 22), ClassicStatus::Unfinished},
      {"cut before the last begin", valid.substr(0, valid.size() - 1), ClassicStatus::Unfinished},
      {"dimensions tagged as variables",
       Header(1).count(0).word(VARIABLES).count(0).absent().absent().bytes(),
       ClassicStatus::Damaged},
      {"dimension id beyond the list",
       withDimensions(1, 2, 1).word(VARIABLES).count(1).variable("i", {2}, INT, 100).bytes(),
       ClassicStatus::Damaged},
      {"attribute of no type",
       Header(1).count(0).absent().word(ATTRIBUTES).count(1).name("a").word(99).count(1).bytes() +
           std::string(4, '\0') + Header(1).absent().bytes().substr(4),
       ClassicStatus::Damaged},
      {"variable of no type",
       withDimensions(1, 2, 1).word(VARIABLES).count(1).variable("i", {1}, 12, 100).bytes(),
       ClassicStatus::Damaged},
      // 2^32 - 1 by 2^32 - 1 doubles are more bytes than 64 bits count.
      {"values beyond 2^64",
       Header(5)
           .count(0)
           .word(DIMENSIONS)
           .count(2)
           .name("y")
           .count(0xFFFFFFFF)
           .name("x")
           .count(0xFFFFFFFF)
           .absent()
           .word(VARIABLES)
           .count(1)
           .variable("v", {0, 1}, DOUBLE, 100)
           .bytes(),
       ClassicStatus::Damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassicExtent extent;
    EXPECT_EQ(scanClassicHeader(c.bytes, extent), c.status);
  }
}

}  // namespace
}  // namespace gridharvest::atlasimport
