// Writing reals: the list-style rendering of the values an atlas holds against snprintf("%.5e"),
// the nearest library call that writes six significant digits, and the 9-column field with 4
// decimals of the frame files against snprintf("%9.4f"). The speedup benchmarks time both on
// the same values and report the ratio as a counter. And the shortest round-trip text that the
// export writes, against std::to_chars, on values of six significant digits as an extract
// table holds them (anomalies: no memo of thousandths takes them). And the double form of the
// real with 4 decimals, which the statistics print, against snprintf("%.4f").
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tables/tables.h"
#include "textio/format.h"

namespace gridharvest {
namespace {

constexpr int VALUE_COUNT = 4096;
constexpr int FIELD_WIDTH = 9;
constexpr int FIELD_DECIMALS = 4;

// Values as a reconstruction file holds them: three decimals between -8 and 8 (as parsing the
// text gives them: thousandths / 1000 is correctly rounded like the parse), one in 16 missing.
std::vector<float> atlasValues() {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> thousandths(-8000, 8000);
  std::vector<float> values(VALUE_COUNT);
  for (std::size_t index = 0; index < values.size(); ++index) {
    values[index] =
        index % 16 == 15 ? MISSING_VALUE : static_cast<float>(thousandths(random)) / 1000.0f;
  }
  return values;
}

const std::vector<float>& values() {
  static const std::vector<float> set = atlasValues();
  return set;
}

// Values as an extract table holds them: six significant digits (list-style), from -8 to 8.
std::vector<float> sixDigitValues() {
  std::mt19937 random(54321);
  std::uniform_real_distribution<float> value(-8.0f, 8.0f);
  std::vector<float> values(VALUE_COUNT);
  for (float& v : values) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", static_cast<double>(value(random)));
    v = std::strtof(text, nullptr);
  }
  return values;
}

const std::vector<float>& tableValues() {
  static const std::vector<float> set = sixDigitValues();
  return set;
}

// True when the exact value of `value` lies halfway between two numbers of `places` decimals;
// away from ties, printf's correct rounding and half-away rounding agree.
bool isTie(float value, int places) {
  char text[128];
  std::snprintf(text, sizeof text, "%.60f", std::fabs(static_cast<double>(value)));
  const char* dropped = std::strchr(text, '.') + 1 + places;
  if (*dropped != '5') return false;
  for (const char* rest = dropped + 1; *rest != '\0'; ++rest) {
    if (*rest != '0') return false;
  }
  return true;
}

// The list-style rendering through printf, valid away from ties: fixed form with six
// significant digits from 0.1 up, scientific with seven below.
std::string listReference(float value, int& places) {
  char text[64];
  double magnitude = std::fabs(static_cast<double>(value));
  if (magnitude == 0.0 || magnitude >= 0.1) {
    places = magnitude < 1.0 ? 6 : 6 - (1 + static_cast<int>(std::floor(std::log10(magnitude))));
    std::snprintf(text, sizeof text, "%.*f", places, static_cast<double>(value));
  } else {
    places = 6 - static_cast<int>(std::floor(std::log10(magnitude)));
    std::snprintf(text, sizeof text, "%.6E", static_cast<double>(value));
  }
  return text;
}

// Every value of the set formats as printf does, and none is a tie, so the results are exact.
bool checkAgainstPrintf(benchmark::State& state) {
  for (float value : values()) {
    char ours[64];
    int places = 0;
    std::string expected = listReference(value, places);
    std::string got(ours, static_cast<std::size_t>(formatListReal(ours, value)));
    char field[64];
    std::snprintf(field, sizeof field, "%*.*f", FIELD_WIDTH, FIELD_DECIMALS,
                  static_cast<double>(value));
    std::string fixed(
        ours, static_cast<std::size_t>(formatFixedReal(ours, value, FIELD_WIDTH, FIELD_DECIMALS)));
    if (isTie(value, places) || isTie(value, FIELD_DECIMALS)) {
      state.SkipWithError(("tie in the value set: " + expected).c_str());
      return false;
    }
    if (got != expected || fixed != field) {
      state.SkipWithError(("differs from printf: " + got + " / " + expected).c_str());
      return false;
    }
  }
  return true;
}

void listRealAll(char* out) {
  for (float value : values()) {
    benchmark::DoNotOptimize(formatListReal(out, value));
    benchmark::ClobberMemory();
  }
}

void snprintfAll(char* out) {
  for (float value : values()) {
    benchmark::DoNotOptimize(std::snprintf(out, 32, "%.5e", static_cast<double>(value)));
    benchmark::ClobberMemory();
  }
}

void fixedRealAll(char* out) {
  for (float value : values()) {
    benchmark::DoNotOptimize(formatFixedReal(out, value, FIELD_WIDTH, FIELD_DECIMALS));
    benchmark::ClobberMemory();
  }
}

void snprintfFixedAll(char* out) {
  for (float value : values()) {
    benchmark::DoNotOptimize(std::snprintf(out, 32, "%9.4f", static_cast<double>(value)));
    benchmark::ClobberMemory();
  }
}

// A row of items as the extract table writes it, one value after another and all at once.
void listItemsOneByOne(char* out) {
  for (float value : values()) out = formatListItem(out, value);
  benchmark::DoNotOptimize(out);
  benchmark::ClobberMemory();
}

void listItemsAtOnce(char* out) {
  benchmark::DoNotOptimize(formatListItems(out, values()));
  benchmark::ClobberMemory();
}

// formatShortestReal writes std::to_chars's shortest text for every finite value.
bool checkAgainstToChars(benchmark::State& state) {
  for (float value : tableValues()) {
    char ours[SHORTEST_REAL_MAX];
    char theirs[SHORTEST_REAL_MAX];
    const std::string_view got(ours, static_cast<std::size_t>(formatShortestReal(ours, value)));
    const auto result = std::to_chars(theirs, theirs + sizeof theirs, value);
    if (got != std::string_view(theirs, static_cast<std::size_t>(result.ptr - theirs))) {
      state.SkipWithError(("differs from std::to_chars: " + std::string(got)).c_str());
      return false;
    }
  }
  return true;
}

void shortestAll(char* out) {
  for (float value : tableValues()) {
    benchmark::DoNotOptimize(formatShortestReal(out, value));
    benchmark::ClobberMemory();
  }
}

void toCharsAll(char* out) {
  for (float value : tableValues()) {
    benchmark::DoNotOptimize(std::to_chars(out, out + SHORTEST_REAL_MAX, value).ptr);
    benchmark::ClobberMemory();
  }
}

template <void (*FormatAll)(char*)>
void BM_Shortest(benchmark::State& state) {
  if (!checkAgainstToChars(state)) return;
  char out[SHORTEST_REAL_MAX];
  for (auto _ : state) FormatAll(out);
  state.SetItemsProcessed(state.iterations() * VALUE_COUNT);
}

template <void (*FormatAll)(char*)>
void BM_Row(benchmark::State& state) {
  std::vector<char> row(VALUE_COUNT * LIST_ITEM_MAX);
  for (auto _ : state) FormatAll(row.data());
  state.SetItemsProcessed(state.iterations() * VALUE_COUNT);
}

template <void (*FormatAll)(char*)>
void BM_Format(benchmark::State& state) {
  if (!checkAgainstPrintf(state)) return;
  char out[64];
  for (auto _ : state) FormatAll(out);
  state.SetItemsProcessed(state.iterations() * VALUE_COUNT);
}

// CPU time of the calling thread: other processes on the machine count against neither side.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Times both on the same values, alternating batch by batch, and reports nanoseconds per value
// of each and the ratio.
template <void (*Ours)(char*), void (*Theirs)(char*)>
void BM_Speedup(benchmark::State& state) {
  if (!checkAgainstPrintf(state)) return;
  char out[64];
  double ours = 0.0;
  double theirs = 0.0;
  for (auto _ : state) {
    double start = threadSeconds();
    Ours(out);
    double middle = threadSeconds();
    Theirs(out);
    theirs += threadSeconds() - middle;
    ours += middle - start;
  }
  double values = static_cast<double>(state.iterations()) * VALUE_COUNT;
  state.counters["ns_ours"] = ours * 1e9 / values;
  state.counters["ns_snprintf"] = theirs * 1e9 / values;
  state.counters["speedup"] = theirs / ours;
}

// Means worked out in double, as the statistics print them with 4 decimals: full doubles from
// -8 to 8, none of them a tie, so glibc's "%.4f" (exact, ties to even) writes the same text.
const std::vector<double>& doubleMeans() {
  static const std::vector<double> set = [] {
    std::mt19937_64 random(2004);
    std::uniform_real_distribution<double> mean(-8.0, 8.0);
    std::vector<double> means(VALUE_COUNT);
    for (double& m : means) m = mean(random);
    return means;
  }();
  return set;
}

void doubleRealAll(char* out) {
  for (double value : doubleMeans()) {
    benchmark::DoNotOptimize(formatReal(out, value, FIELD_DECIMALS));
    benchmark::ClobberMemory();
  }
}

void snprintfDoubleAll(char* out) {
  for (double value : doubleMeans()) {
    benchmark::DoNotOptimize(std::snprintf(out, 64, "%.4f", value));
    benchmark::ClobberMemory();
  }
}

// Times the double form of formatReal and snprintf in turns on the same means, after checking
// that they write the same texts, and reports nanoseconds per value of each and the ratio.
void BM_DoubleReal(benchmark::State& state) {
  for (double value : doubleMeans()) {
    char ours[FREE_DOUBLE_MAX];
    char theirs[64];
    const std::string got(ours, static_cast<std::size_t>(formatReal(ours, value, FIELD_DECIMALS)));
    std::snprintf(theirs, sizeof theirs, "%.4f", value);
    if (got != theirs) {
      state.SkipWithError(("differs from snprintf: " + got).c_str());
      return;
    }
  }
  char out[FREE_DOUBLE_MAX];
  double ours = 0.0;
  double theirs = 0.0;
  for (auto _ : state) {
    double start = threadSeconds();
    doubleRealAll(out);
    double middle = threadSeconds();
    snprintfDoubleAll(out);
    theirs += threadSeconds() - middle;
    ours += middle - start;
  }
  double values = static_cast<double>(state.iterations()) * VALUE_COUNT;
  state.counters["ns_ours"] = ours * 1e9 / values;
  state.counters["ns_snprintf"] = theirs * 1e9 / values;
  state.counters["speedup"] = theirs / ours;
}

BENCHMARK(BM_Format<listRealAll>)->Name("ListReal/formatListReal");
BENCHMARK(BM_Format<snprintfAll>)->Name("ListReal/snprintf_.5e");
BENCHMARK(BM_Speedup<listRealAll, snprintfAll>)->Name("ListReal/speedup_vs_snprintf");
BENCHMARK(BM_Shortest<shortestAll>)->Name("Shortest/formatShortestReal");
BENCHMARK(BM_Shortest<toCharsAll>)->Name("Shortest/std::to_chars");
BENCHMARK(BM_Row<listItemsOneByOne>)->Name("ListRow/formatListItem_one_by_one");
BENCHMARK(BM_Row<listItemsAtOnce>)->Name("ListRow/formatListItems");
BENCHMARK(BM_Format<fixedRealAll>)->Name("FixedReal9.4/formatFixedReal");
BENCHMARK(BM_Format<snprintfFixedAll>)->Name("FixedReal9.4/snprintf_9.4f");
BENCHMARK(BM_Speedup<fixedRealAll, snprintfFixedAll>)->Name("FixedReal9.4/speedup_vs_snprintf");
BENCHMARK(BM_DoubleReal)->Name("DoubleReal.4/speedup_vs_snprintf");

}  // namespace
}  // namespace gridharvest
