// Reading reconstruction records: 8-column value fields with 3 implied decimals taken by the
// field reader, against a plain loop that copies each field into a string and calls strtof;
// and whole record lines read from a file and parsed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "textio/fixedread.h"
#include "textio/input.h"
#include "textio/listread.h"

namespace gridharvest {
namespace {

constexpr int FIELD_WIDTH = 8;
constexpr int DECIMALS = 3;
constexpr int FIELDS_PER_RECORD = 12000;
constexpr int RECORDS_IN_FILE = 1000;

// The value fields of one record as an atlas writes them: most with a point, some as bare
// thousandths, some missing (-99.999).
std::string recordFields(uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(FIELDS_PER_RECORD * FIELD_WIDTH);
  char field[32];
  for (int i = 0; i < FIELDS_PER_RECORD; ++i) {
    const int thousandths = static_cast<int>(random() % 12001) - 6000;
    const int magnitude = std::abs(thousandths);
    switch (random() % 8) {
      case 0:
        std::snprintf(field, sizeof field, "%8s", "-99.999");
        break;
      case 1:
        std::snprintf(field, sizeof field, "%8d", thousandths);
        break;
      default: {
        char number[24];
        std::snprintf(number, sizeof number, "%s%d.%03d", thousandths < 0 ? "-" : "",
                      magnitude / 1000, magnitude % 1000);
        std::snprintf(field, sizeof field, "%8s", number);
        break;
      }
    }
    text += field;
  }
  return text;
}

const std::string& sampleRecord() {
  static const std::string record = recordFields(42);
  return record;
}

// The plain way: copy the field, drop its blanks, scale a field without a point by an
// exponent for its implied decimals, call strtof.
float naiveField(std::string_view field) {
  std::string text(field);
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  if (text.empty()) return 0.0f;
  if (text.find('.') == std::string::npos) text += "e-" + std::to_string(DECIMALS);
  return std::strtof(text.c_str(), nullptr);
}

// Field by field, as any fixed-width layout is read.
void readerLoop(std::string_view record, std::vector<float>& values) {
  FieldCursor fields(record);
  for (float& value : values) parseRealField(fields.take(FIELD_WIDTH), DECIMALS, value);
}

// All value fields of the record in one call, as the reconstruction file is read.
void recordLoop(std::string_view record, std::vector<float>& values) {
  FieldCursor fields(record);
  fields.takeReals(FIELD_WIDTH, DECIMALS, values);
}

void naiveLoop(std::string_view record, std::vector<float>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = naiveField(record.substr(i * FIELD_WIDTH, FIELD_WIDTH));
  }
}

// The loops must give the same bits for every field before any is timed.
bool sameResults(benchmark::State& state) {
  std::vector<float> reader(FIELDS_PER_RECORD);
  std::vector<float> record(FIELDS_PER_RECORD);
  std::vector<float> naive(FIELDS_PER_RECORD);
  readerLoop(sampleRecord(), reader);
  recordLoop(sampleRecord(), record);
  naiveLoop(sampleRecord(), naive);
  for (std::size_t i = 0; i < reader.size(); ++i) {
    if (std::bit_cast<uint32_t>(reader[i]) != std::bit_cast<uint32_t>(naive[i]) ||
        std::bit_cast<uint32_t>(record[i]) != std::bit_cast<uint32_t>(naive[i])) {
      const std::string message = "field " + std::to_string(i + 1) + " '" +
                                  sampleRecord().substr(i * FIELD_WIDTH, FIELD_WIDTH) +
                                  "' reads differently";
      state.SkipWithError(message.c_str());
      return false;
    }
  }
  return true;
}

void setFieldCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * FIELDS_PER_RECORD);
  state.SetBytesProcessed(state.iterations() * FIELDS_PER_RECORD * FIELD_WIDTH);
}

void BM_RecordFields_FieldReader(benchmark::State& state) {
  if (!sameResults(state)) return;
  std::vector<float> values(FIELDS_PER_RECORD);
  for (auto _ : state) {
    readerLoop(sampleRecord(), values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  setFieldCounters(state);
}
BENCHMARK(BM_RecordFields_FieldReader);

void BM_RecordFields_TakeReals(benchmark::State& state) {
  if (!sameResults(state)) return;
  std::vector<float> values(FIELDS_PER_RECORD);
  for (auto _ : state) {
    recordLoop(sampleRecord(), values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  setFieldCounters(state);
}
BENCHMARK(BM_RecordFields_TakeReals);

void BM_RecordFields_NaiveStrtof(benchmark::State& state) {
  if (!sameResults(state)) return;
  std::vector<float> values(FIELDS_PER_RECORD);
  for (auto _ : state) {
    naiveLoop(sampleRecord(), values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
  setFieldCounters(state);
}
BENCHMARK(BM_RecordFields_NaiveStrtof);

// The three loops in turn on the same record, so that a busy machine slows all of them alike;
// the counters say how many times faster than the plain loop each reader is.
void BM_RecordFields_Speedup(benchmark::State& state) {
  if (!sameResults(state)) return;
  using Clock = std::chrono::steady_clock;
  std::vector<float> values(FIELDS_PER_RECORD);
  Clock::duration fields{};
  Clock::duration record{};
  Clock::duration naive{};
  auto timed = [&](void (*loop)(std::string_view, std::vector<float>&), Clock::duration& total) {
    const auto start = Clock::now();
    loop(sampleRecord(), values);
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
    total += Clock::now() - start;
  };
  for (auto _ : state) {
    timed(readerLoop, fields);
    timed(recordLoop, record);
    timed(naiveLoop, naive);
  }
  const auto ratio = [&](Clock::duration reader) {
    return static_cast<double>(naive.count()) / static_cast<double>(reader.count());
  };
  state.counters["naive/fields"] = ratio(fields);
  state.counters["naive/takeReals"] = ratio(record);
}
BENCHMARK(BM_RecordFields_Speedup);

// A row of the extract table as it is read back: longitude, latitude and 12000 reals in the
// list-style rendering.
std::string listStyleRow() {
  std::mt19937 random(7);
  std::string row = " -105.250  35.7500";
  char item[32];
  for (int i = 0; i < FIELDS_PER_RECORD; ++i) {
    const int thousandths = static_cast<int>(random() % 12001) - 6000;
    const int magnitude = std::abs(thousandths);
    std::snprintf(item, sizeof item, "%s%d.%03d%s", thousandths < 0 ? " -" : "  ", magnitude / 1000,
                  magnitude % 1000, magnitude < 1000 ? "000" : "00");
    row += item;
  }
  row += '\n';
  return row;
}

// The row taken by one list-style read.
void BM_ListStyleRow(benchmark::State& state) {
  const std::string row = listStyleRow();
  std::vector<float> values(FIELDS_PER_RECORD + 2);
  for (auto _ : state) {
    TextInput input = TextInput::fromText(row, "Gridharvest.out");
    ListRead read(input);
    for (float& value : values) read.real(value);
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(row.size()));
}
BENCHMARK(BM_ListStyleRow);

// The row taken word by word, as the table's re-read takes a line of numbers.
void BM_NumberWordsRow(benchmark::State& state) {
  const std::string row = listStyleRow();
  std::vector<float> values(FIELDS_PER_RECORD + 2);
  for (auto _ : state) {
    std::size_t at = 0;
    benchmark::DoNotOptimize(parseNumberWords(row, at, values.data(), 1, values.size()));
    benchmark::DoNotOptimize(values.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(row.size()));
}
BENCHMARK(BM_NumberWordsRow);

// A reconstruction file of real size in the temporary directory: a header line, then records
// of a 5-column year and FIELDS_PER_RECORD value fields; removed at exit.
class SampleFile {
 public:
  SampleFile() {
    char pattern[] = "/tmp/gridharvest_parse_bench_XXXXXX";
    const int descriptor = ::mkstemp(pattern);
    if (descriptor < 0) return;
    ::close(descriptor);
    path_ = pattern;
    std::FILE* file = std::fopen(path_.c_str(), "w");
    if (file == nullptr) return;
    std::fputs(" Synthetic reconstruction for the parse benchmark\n", file);
    const std::string fields[] = {recordFields(1), recordFields(2), recordFields(3)};
    for (int record = 0; record < RECORDS_IN_FILE; ++record) {
      std::fprintf(file, "%5d", 1000 + record);
      std::fputs(fields[record % 3].c_str(), file);
      std::fputc('\n', file);
    }
    std::fclose(file);
  }
  ~SampleFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const SampleFile& sampleFile() {
  static const SampleFile file;
  return file;
}

constexpr int64_t FILE_BYTES = int64_t{RECORDS_IN_FILE} * (5 + FIELDS_PER_RECORD * FIELD_WIDTH + 1);

void BM_ReconstructionFile_Lines(benchmark::State& state) {
  if (sampleFile().path().empty()) return state.SkipWithError("no sample file");
  for (auto _ : state) {
    TextInput input = TextInput::openFile(sampleFile().path());
    std::string_view line;
    std::size_t characters = 0;
    while (input.nextLine(line)) characters += line.size();
    benchmark::DoNotOptimize(characters);
  }
  state.SetBytesProcessed(state.iterations() * FILE_BYTES);
}
BENCHMARK(BM_ReconstructionFile_Lines)->Unit(benchmark::kMillisecond);

void BM_ReconstructionFile_Records(benchmark::State& state) {
  if (sampleFile().path().empty()) return state.SkipWithError("no sample file");
  std::vector<float> values(FIELDS_PER_RECORD);
  for (auto _ : state) {
    TextInput input = TextInput::openFile(sampleFile().path());
    std::string_view line;
    input.nextLine(line);  // the header
    while (input.nextLine(line)) {
      FieldCursor fields(line);
      int32_t year = 0;
      parseIntegerField(fields.take(5), year);
      fields.takeReals(FIELD_WIDTH, DECIMALS, values);
      benchmark::DoNotOptimize(values.data());
      benchmark::DoNotOptimize(year);
    }
  }
  state.SetBytesProcessed(state.iterations() * FILE_BYTES);
  state.SetItemsProcessed(state.iterations() * RECORDS_IN_FILE * FIELDS_PER_RECORD);
}
BENCHMARK(BM_ReconstructionFile_Records)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gridharvest
