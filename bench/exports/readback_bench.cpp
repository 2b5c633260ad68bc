// Reading the extract table back against loading the reconstruction file, on the same values:
// the animation export should read its table as fast as the run reads the atlas. Both read from
// memory into fresh working tables, so page faults of the value matrix are included.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "runformats/extracttable.h"
#include "series/reconstruction.h"
#include "tables/tables.h"
#include "textio/console.h"
#include "textio/output.h"

namespace gridharvest {
namespace {

constexpr int CELLS = 2000;
constexpr int YEARS = 2006;

// Values in -8..8 with 3 decimals, a quarter of them missing, as in the atlases.
float sampleValue(uint64_t& seed) {
  seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  if ((seed >> 20) % 4 == 0) return MISSING_VALUE;
  return static_cast<float>(static_cast<int>((seed >> 33) % 16001) - 8000) / 1000.0f;
}

// The reconstruction file and the extract table of the same cells and years.
struct Texts {
  std::string reconstruction;
  std::string table;
};

const Texts& texts() {
  static const Texts made = [] {
    uint64_t seed = 7;
    auto* values = new float[static_cast<std::size_t>(CELLS) * YEARS];
    for (std::size_t i = 0; i < static_cast<std::size_t>(CELLS) * YEARS; ++i) {
      values[i] = sampleValue(seed);
    }
    TextOutput reconstruction = TextOutput::memory();
    reconstruction.text(" YEAR  benchmark").newRecord();
    for (int year = 0; year < YEARS; ++year) {
      reconstruction.integer(1000 + year, 5);
      for (int cell = 0; cell < CELLS; ++cell) {
        reconstruction.real(values[static_cast<std::size_t>(cell * YEARS + year)], 8, 3);
      }
      reconstruction.newRecord();
    }
    TextOutput table = TextOutput::memory();
    table.skip(1).text("nrows = ").integer(CELLS, 6).newRecord();
    table.skip(1).text("ncols = ").integer(YEARS + 2, 6).newRecord();
    ListRecord header(table);
    header.text("lon  lat ");
    for (int year = 0; year < YEARS; ++year) header.integer(1000 + year);
    header.end();
    for (int cell = 0; cell < CELLS; ++cell) {
      ListRecord row(table);
      row.real(-120.25f + 0.5f * static_cast<float>(cell % 100)).real(25.25f);
      for (int year = 0; year < YEARS; ++year) {
        row.real(values[static_cast<std::size_t>(cell * YEARS + year)]);
      }
      row.end();
    }
    delete[] values;
    return Texts{std::string(reconstruction.captured()), std::string(table.captured())};
  }();
  return made;
}

void reportRates(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["ns/value"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * CELLS * YEARS,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoadReconstruction(benchmark::State& state) {
  const std::string& text = texts().reconstruction;
  for (auto _ : state) {
    state.PauseTiming();
    WorkingTablesPtr tables = createWorkingTables();
    tables->cellCount = CELLS;
    Console console{TextInput::fromText(""), TextOutput::memory()};
    TextInput input = TextInput::fromText(text, "recon.txt");
    state.ResumeTiming();
    loadRecords(input, *tables, console);
    benchmark::DoNotOptimize(tables->recordCount);
  }
  reportRates(state, text.size());
}
BENCHMARK(BM_LoadReconstruction)->Unit(benchmark::kMillisecond);

void BM_ReadBackExtractTable(benchmark::State& state) {
  const std::string& text = texts().table;
  for (auto _ : state) {
    state.PauseTiming();
    WorkingTablesPtr tables = createWorkingTables();
    ExtractTable table = extractTableOver(*tables);
    TextInput input = TextInput::fromText(text, "Gridharvest.out");
    state.ResumeTiming();
    benchmark::DoNotOptimize(readExtractTable(input, table));
  }
  reportRates(state, text.size());
}
BENCHMARK(BM_ReadBackExtractTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridharvest

BENCHMARK_MAIN();
