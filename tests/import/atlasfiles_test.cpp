// The reconstruction file of an atlas large enough for several batches of many pieces each, the
// pieces formatted on the threads and each batch written by one of them while the next is
// formatted: every record read back in its place, and of several values that do not fit, the
// first in file order refused with nothing left behind.
#include "import/atlasfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "series/reconstruction.h"
#include "tables/tables.h"

namespace gridharvest::atlasimport {
namespace {

constexpr int32_t FIRST_YEAR = 1000;
// 12 006 bytes a record: a batch of 16 MB and a shorter one, of about twenty records a piece.
constexpr int32_t CELLS = 1500;
constexpr int32_t RECORDS = 2000;
// Every 97th year has no step: a record of missing values.
constexpr int32_t GAP_EVERY = 97;

// Eighths from -999.875 to 999.875: three decimals hold them exactly, so that the fields read
// back as the very values, with no rounding rule in between.
float valueAt(int32_t record, int32_t cell) {
  return static_cast<float>((record * 7 + cell * 13) % 15999 - 7999) / 8.0f;
}

ImportedAtlas largeAtlas() {
  ImportedAtlas atlas;
  atlas.variable = "pdsi";
  atlas.firstYear = FIRST_YEAR;
  atlas.recordCount = RECORDS;
  for (int32_t cell = 0; cell < CELLS; ++cell) {
    atlas.longitude.push_back(-120.0f + static_cast<float>(cell % 100) * 0.5f);
    atlas.latitude.push_back(30.0f + static_cast<float>(cell / 100) * 0.5f);
  }
  atlas.values = ValueStore(static_cast<std::size_t>(RECORDS) * CELLS);
  float* values = atlas.values.get();
  for (int32_t record = 0; record < RECORDS; ++record) {
    atlas.row.push_back(record % GAP_EVERY == GAP_EVERY - 1 ? -1 : record);
    for (int32_t cell = 0; cell < CELLS; ++cell) {
      values[static_cast<std::size_t>(record) * CELLS + static_cast<std::size_t>(cell)] =
          valueAt(record, cell);
    }
  }
  return atlas;
}

// A folder of its own for the files of one test, removed with everything in it.
class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "atlasfiles.XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      found.push_back(entry.path().filename().string());
    }
    return found;
  }

 private:
  std::filesystem::path path_;
};

std::string wholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(WriteAtlasFiles, EveryRecordOfSeveralBatchesReadsBackInItsPlace) {
  Folder folder;
  ASSERT_FALSE(folder.path().empty());
  const ImportedAtlas atlas = largeAtlas();
  const OutputNames names = outputNames((folder.path() / "a").string());
  writeAtlasFiles(atlas, names, "values", false);

  const std::string text = wholeFile(names.reconstruction);
  const std::string header = " YEAR  values\n";
  const std::size_t recordBytes = YEAR_WIDTH + VALUE_WIDTH * CELLS + 1;
  ASSERT_EQ(text.size(), header.size() + recordBytes * RECORDS);
  ASSERT_EQ(text.substr(0, header.size()), header);
  int wrong = 0;
  for (int32_t record = 0; record < RECORDS && wrong < 10; ++record) {
    const char* line = text.data() + header.size() + recordBytes * static_cast<std::size_t>(record);
    const bool gap = atlas.row[static_cast<std::size_t>(record)] < 0;
    if (std::stoi(std::string(line, YEAR_WIDTH)) != FIRST_YEAR + record ||
        line[recordBytes - 1] != '\n') {
      ADD_FAILURE() << "record " << record << ": " << std::string(line, YEAR_WIDTH + 20);
      ++wrong;
      continue;
    }
    for (int32_t cell = 0; cell < CELLS; ++cell) {
      const std::string_view field(line + YEAR_WIDTH + VALUE_WIDTH * cell, VALUE_WIDTH);
      const float expected = gap ? MISSING_VALUE : valueAt(record, cell);
      float read = 0;
      const char* start = field.data() + field.find_first_not_of(' ');
      if (std::from_chars(start, field.data() + field.size(), read).ec != std::errc{} ||
          read != expected) {
        ADD_FAILURE() << "record " << record << ", cell " << cell << ": \"" << field << "\"";
        ++wrong;
        break;
      }
    }
  }
}

TEST(WriteAtlasFiles, TheFirstValueThatDoesNotFitIsRefusedAndNothingIsLeft) {
  struct Misfit {
    int32_t record;
    int32_t cell;
  };
  struct Case {
    const char* what;
    std::vector<Misfit> misfits;
    const char* reported;  // the start of the message
  };
  const Case cases[] = {
      // The two of the second batch in one record, and two later ones.
      {"second batch",
       {{1999, 1499}, {1800, 0}, {1450, 900}, {1450, 5}},
       "the value 10000.0 of the variable 'pdsi' at cell 6 (longitude -117.500, latitude 30.0000) "
       "in the year 2450 "},
      // A piece of the first batch after the one with a misfit, and another batch.
      {"first batch",
       {{1600, 1}, {400, 7}, {380, 1200}},
       "the value 10000.0 of the variable 'pdsi' at cell 1201 (longitude -120.000, latitude "
       "36.0000) in the year 1380 "},
      {"last record",
       {{1999, 1499}},
       "the value 10000.0 of the variable 'pdsi' at cell 1500 (longitude -70.5000, latitude "
       "37.0000) in the year 2999 "},
  };
  ImportedAtlas atlas = largeAtlas();
  float* values = atlas.values.get();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::size_t, float>> kept;
    for (const Misfit& m : c.misfits) {
      const std::size_t at =
          static_cast<std::size_t>(m.record) * CELLS + static_cast<std::size_t>(m.cell);
      kept.emplace_back(at, values[at]);
      values[at] = 10000.0f;
    }
    Folder folder;
    ASSERT_FALSE(folder.path().empty());
    try {
      writeAtlasFiles(atlas, outputNames((folder.path() / "a").string()), "values", false);
      ADD_FAILURE() << "no refusal";
    } catch (const companion::Refusal& refusal) {
      EXPECT_EQ(refusal.message.substr(0, std::string(c.reported).size()), c.reported)
          << refusal.message;
    }
    EXPECT_TRUE(folder.names().empty());
    for (const auto& [at, value] : kept) values[at] = value;
  }
}

}  // namespace
}  // namespace gridharvest::atlasimport
