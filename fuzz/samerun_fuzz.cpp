// The same-run check of a table and an average. The input's first byte chooses the way:
//   even: the rest is a table and an average, split at the first NUL byte, read by the
//   companions' readers (the table as written). Where both read, the check must come to an
//   end on the whole table and on its rows in batches, and a pair the whole table passes must
//   pass batch by batch too (the batches' bound is never below the whole table's).
//   odd: the rest makes a table (a row count, a year count, then four bytes a value, a missing
//   value now and then), written by the table's writer, and its average worked out as a run
//   works it out (single-precision running sums in row order) and written by the average's
//   writer. Read back, the pair must pass, whole and batch by batch.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "runformats/samerun.h"
#include "textio/output.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

// The check on the rows of `tableText` batch by batch, batches of `batchRows`.
std::optional<SameRunFault> batchFault(std::string_view tableText, const RegionalAverage& average,
                                       int32_t batchRows) {
  TextInput input = TextInput::fromText(tableText, "Gridharvest.out");
  ExtractTableRows rows(input, NullItems::Zero, TableRules::AsWritten);
  SameRunCheck check(average, rows.years());
  const auto nothing = [](std::size_t, const RowBatch&) {};
  readCheckingSameRun(rows, batchRows, 2, nothing, nothing, check);
  return check.fault();
}

// Reads both and checks them; false when either file is refused by its reader.
bool checkPair(std::string_view tableText, std::string_view averageText, int32_t batchRows,
               bool mustPass) {
  WorkingTables& tables = workingTables();
  ExtractTable table = extractTableOver(tables);
  RegionalAverage average;
  try {
    TextInput input = TextInput::fromText(tableText, "Gridharvest.out");
    if (readExtractTable(input, table, 1, TableRules::AsWritten) != ExtractTableRefusal::None ||
        table.rowCount < table.announcedRows) {
      return false;
    }
    TextInput averageInput = TextInput::fromText(averageText, "Gridharvest.ave");
    average = readRegionalAverage(averageInput);
  } catch (const RunEnd&) {
    return false;
  } catch (const TableFault&) {
    return false;
  }
  SameRunCheck whole(
      average, std::span<const int32_t>(table.years, static_cast<std::size_t>(table.yearCount)));
  whole.addTable(table, 2);
  const bool wholePasses = !whole.fault().has_value();
  const bool batchesPass = !batchFault(tableText, average, batchRows).has_value();
  check(!wholePasses || batchesPass, "a pair the whole table passes passes batch by batch");
  if (mustPass) {
    check(wholePasses, "a pair made as a run makes it passes");
    check(batchesPass, "a pair made as a run makes it passes batch by batch");
  }
  return true;
}

// The next `count` bytes of the input as an unsigned number; zeros past its end.
uint32_t take(const uint8_t*& data, const uint8_t* end, int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = value << 8 | (data < end ? *data++ : 0u);
  return value;
}

void madePair(const uint8_t* data, const uint8_t* end) {
  const auto rows = static_cast<int32_t>(take(data, end, 1) % 40);
  const auto yearCount = static_cast<int32_t>(take(data, end, 1) % 8);
  const float scale = std::ldexp(1.0f, static_cast<int>(take(data, end, 1) % 24) - 10);
  std::vector<int32_t> years;
  for (int32_t k = 0; k < yearCount; ++k) years.push_back(1800 + k);
  TextOutput table = TextOutput::memory();
  writeExtractTableCounts(table, rows, yearCount);
  writeExtractTableHeader(table, years);
  std::vector<float> values(static_cast<std::size_t>(rows) * static_cast<std::size_t>(yearCount));
  std::vector<float> longitudes;
  std::vector<float> latitudes;
  for (int32_t r = 0; r < rows; ++r) {
    longitudes.push_back(static_cast<float>(static_cast<int32_t>(take(data, end, 2)) - 32768) /
                         100.0f);
    latitudes.push_back(static_cast<float>(take(data, end, 2) % 18001) / 100.0f - 90.0f);
    for (int32_t k = 0; k < yearCount; ++k) {
      const uint32_t bits = take(data, end, 4);
      // Values within the scale, whose means fit the average's 10 columns; one in 16 missing.
      float value = static_cast<float>(static_cast<int32_t>(bits)) / 2147483648.0f * scale;
      if ((bits & 15u) == 0) value = MISSING_VALUE;
      values[static_cast<std::size_t>(r * yearCount + k)] = value;
    }
    writeExtractTableRow(
        table, longitudes.back(), latitudes.back(),
        std::span<const float>(values.data() + r * yearCount, static_cast<std::size_t>(yearCount)));
  }
  table.flush();
  // The average as a run makes it.
  TextOutput average = TextOutput::memory();
  float longitude = 0.0f;
  float latitude = 0.0f;
  for (int32_t r = 0; r < rows; ++r) {
    longitude += longitudes[static_cast<std::size_t>(r)];
    latitude += latitudes[static_cast<std::size_t>(r)];
  }
  if (rows == 0) {
    writeAveragePosition(average, MISSING_VALUE, MISSING_VALUE);
  } else {
    writeAveragePosition(average, longitude / static_cast<float>(rows),
                         latitude / static_cast<float>(rows));
  }
  for (int32_t k = 0; k < yearCount; ++k) {
    float sum = 0.0f;
    float count = 0.0f;
    for (int32_t r = 0; r < rows; ++r) {
      const float value = values[static_cast<std::size_t>(r * yearCount + k)];
      if (isPresent(value)) {
        sum += value;
        count += 1.0f;
      }
    }
    writeAverageYear(average, years[static_cast<std::size_t>(k)],
                     count > 0.0f ? sum / count : MISSING_VALUE);
  }
  average.flush();
  check(checkPair(table.captured(), average.captured(), 1 + rows % 5, true),
        "a pair made as a run makes it is read");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1u) != 0) {
    madePair(data + 1, data + size);
    return 0;
  }
  const std::string_view text = asText(data + 1, size - 1);
  const std::size_t split = text.find('\0');
  if (split == std::string_view::npos) return 0;
  checkPair(text.substr(0, split), text.substr(split + 1), 1 + static_cast<int32_t>(size % 7),
            false);
  return 0;
}
