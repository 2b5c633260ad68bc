// The hot paths of the series steps on data of real width: reading record lines, loading a
// reconstruction text block-wise into fresh tables (first touches of the value matrix
// included), and writing extract table rows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "series/extracttable.h"
#include "series/reconstruction.h"
#include "tables/tables.h"
#include "textio/console.h"

namespace gridharvest {
namespace {

constexpr int CELLS = 11396;

// A record line like those of a real atlas: values in -8..8 with 3 decimals, a share missing.
std::string recordLine(int year, uint64_t& seed) {
  std::string line(5 + 8 * static_cast<std::size_t>(CELLS), ' ');
  std::string digits = std::to_string(year);
  line.replace(5 - digits.size(), digits.size(), digits);
  for (int cell = 0; cell < CELLS; ++cell) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    int thousandths = static_cast<int>((seed >> 33) % 16001) - 8000;
    if ((seed >> 20) % 4 == 0) thousandths = -99999;
    char field[16];
    int magnitude = thousandths < 0 ? -thousandths : thousandths;
    int length = std::snprintf(field, sizeof field, "%s%d.%03d", thousandths < 0 ? "-" : "",
                               magnitude / 1000, magnitude % 1000);
    line.replace(5 + 8 * static_cast<std::size_t>(cell) + 8 - static_cast<std::size_t>(length),
                 static_cast<std::size_t>(length), field);
  }
  return line;
}

std::string reconstructionText(int records) {
  uint64_t seed = 12345;
  std::string text = " YEAR  benchmark atlas\n";
  for (int r = 0; r < records; ++r) text += recordLine(1000 + r, seed) + "\n";
  return text;
}

void BM_ReadRecordLine(benchmark::State& state) {
  uint64_t seed = 1;
  const std::string line = recordLine(1500, seed);
  std::vector<float> values(CELLS);
  int32_t year = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(readRecordLine(line, CELLS, year, values.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
  state.counters["ns/field"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * CELLS,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReadRecordLine);

// Loads `records` records of every cell into fresh tables: the value matrix pages are touched
// for the first time in every iteration, as in a run.
void BM_LoadRecords(benchmark::State& state) {
  const std::string text = reconstructionText(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = CELLS;
    TextInput input = TextInput::fromText(text, "recon.txt");
    Console console{TextInput::fromText(""), TextOutput::memory()};
    state.ResumeTiming();
    loadRecords(input, *tables, console);
    benchmark::DoNotOptimize(tables->recordCount);
    state.PauseTiming();
    tables.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadRecords)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rows of every cell over `records` years, written to /dev/null through the file path.
void BM_WriteExtractTable(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  WorkingTablesPtr tables = createWorkingTables();
  {
    TextInput input = TextInput::fromText(reconstructionText(records), "recon.txt");
    Console console{TextInput::fromText(""), TextOutput::memory()};
    tables->cellCount = CELLS;
    loadRecords(input, *tables, console);
  }
  tables->selectionCount = 2000;
  for (int entry = 1; entry <= tables->selectionCount; ++entry) {
    tables->selectionList[entry] = entry * 5;
    tables->gridTable.longitude[entry * 5] = -100.25f;
    tables->gridTable.latitude[entry * 5] = 35.75f;
  }
  tables->timeWindow = TimeWindow{1, records};
  int64_t bytes = 0;
  for (auto _ : state) {
    TextOutput out = TextOutput::openFile("/dev/null");
    Console console{TextInput::fromText(""), TextOutput::memory()};
    writeExtractTable(*tables, console, out);
    bytes += static_cast<int64_t>(tables->selectionCount) * records * 10;
  }
  state.SetBytesProcessed(bytes);
  state.counters["ns/value"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * tables->selectionCount * records,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteExtractTable)->Arg(2006)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridharvest

BENCHMARK_MAIN();
