// List-style input from the console and from a file. The first line of the input is a plan of
// items, the rest is what is read:
//   F at the start of the plan   the text is a file ("sites.txt"), otherwise the console
//   i r l t w                    an integer, a real, a logical, a 45- and a 4-character text item
//   |                            the items after it belong to a new read
// The plan is repeated until the input ends or a report ends the run. Every item that fails must
// end the run with the report its rule calls for; every number read, written as a list-style
// record and read back, must give the float nearest to the decimal written, and all the reals
// read written as one row must give what writing them one by one gives. The text is read a
// second time with "0," and six blanks before its first line and one more real item at the start of
// the first read: after that value and its comma the items must take the same values, or fail the
// same way, as from the start of a read (a value further along a line and one at the start of a
// read are found by different paths).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "textio/format.h"
#include "textio/listread.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

namespace {

constexpr std::size_t MAX_PLAN = 64;
constexpr int MAX_READS = 2000;

// The number as a list-style record writes it, after the blanks that open the record.
std::string integerText(int32_t value) {
  char digits[INTEGER_MAX];
  return std::string(digits, static_cast<std::size_t>(formatDigits(digits, value)));
}

std::string realText(float value) {
  char rendering[LIST_REAL_MAX];
  return std::string(rendering, static_cast<std::size_t>(formatListReal(rendering, value)));
}

bool sameReal(float a, float b) {
  if (std::isnan(a) || std::isnan(b)) {
    return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
  }
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// An integer written as a list-style record reads back as itself.
void checkIntegerRoundTrip(int32_t value) {
  TextInput again = TextInput::fromText("  " + integerText(value), "again");
  int32_t back = value == 0 ? 1 : 0;
  ListRead read(again);
  check(read.integer(back) == ListStatus::Ok && back == value, "an integer reads back");
}

// A real written as a list-style record reads back as the float nearest to the decimal written
// (the C library's strtof rounds correctly too), infinities and not-a-number with their signs.
// Writing the float read back need not give the same text: seven significant digits do not
// tell every float apart, and just below a power of ten the float nearest to the decimal can
// lie on the other side of it (-1.00000006e28 is written -1.000000E+28, which reads back as
// -9.99999944e27, written -9.999999E+27).
void checkRealRoundTrip(float value) {
  const std::string written = realText(value);
  TextInput again = TextInput::fromText("  " + written, "again");
  float back = 0.0f;
  ListRead read(again);
  check(read.real(back) == ListStatus::Ok, "a written real reads back");
  if (std::isnan(value) || std::isinf(value)) {
    check(sameReal(back, value), "INF and NaN read back");
  } else {
    check(sameReal(back, std::strtof(written.c_str(), nullptr)),
          "a real read back is the float nearest to the decimal written");
  }
}

// The reals read, written as one row of list items at once, come out as written one by one,
// wherever each falls in the groups of values written together.
void checkRowOfItems(const std::vector<float>& reals) {
  std::string oneByOne;
  char item[LIST_ITEM_MAX];
  for (const float value : reals) oneByOne.append(item, formatListItem(item, value));
  std::string row(reals.size() * LIST_ITEM_MAX, '\0');
  row.resize(static_cast<std::size_t>(formatListItems(row.data(), reals) - row.data()));
  check(row == oneByOne, "a row of list items is the items one by one");
}

// The report that a failed item must end the run with.
void checkReport(ListStatus status, const TextInput& input) {
  try {
    requireItem(status, input);
  } catch (const RunEnd& end) {
    if (status == ListStatus::EndOfInput) {
      check(isReport(end, ReportKind::PastEndOfFile), "the end of the input is reported");
    } else {
      const ReportKind kind =
          input.isConsole() ? ReportKind::UnreadableConsole : ReportKind::UnreadableRecord;
      check(isReport(end, kind), "unreadable input is reported for its source");
    }
    return;
  }
  check(false, "a failed item ends the run");
}

// One item taken: its status and the value its item then holds.
struct Step {
  ListStatus status = ListStatus::Ok;
  int32_t integer = 0;
  uint32_t real = 0;  // the bits
  bool logical = false;
  std::string text;

  bool operator==(const Step&) const = default;
};

// Reads `text` by the plan's reads until a report ends the run, checking each item; with
// `leadingValue` the first read takes one more real item first. The reals read are added to
// `reals`.
std::vector<Step> readAll(std::string_view text, const std::vector<std::string_view>& groups,
                          bool fromFile, bool leadingValue, std::vector<float>& reals) {
  TextInput input = TextInput::fromText(text, fromFile ? "sites.txt" : "");
  std::vector<Step> steps;
  int32_t integer = 0;
  float real = 0.0f;
  bool logical = false;
  char longText[45];
  char word[4];
  std::memset(longText, ' ', sizeof longText);
  std::memset(word, ' ', sizeof word);

  // Every read starts on a new line, so each one takes a line or meets the end of the input.
  for (int reads = 0; reads < MAX_READS; ++reads) {
    ListRead read(input);
    std::string items(groups[static_cast<std::size_t>(reads) % groups.size()]);
    if (reads == 0 && leadingValue) items.insert(0, 1, 'r');
    for (const char item : items) {
      Step step;
      switch (item) {
        case 'i':
          step.status = read.integer(integer);
          if (step.status == ListStatus::Ok) checkIntegerRoundTrip(integer);
          break;
        case 'r':
          step.status = read.real(real);
          if (step.status == ListStatus::Ok) {
            checkRealRoundTrip(real);
            reals.push_back(real);
          }
          break;
        case 'l':
          step.status = read.logical(logical);
          break;
        case 't':
          step.status = read.text(longText);
          break;
        case 'w':
          step.status = read.text(word);
          break;
        default:
          continue;
      }
      step.integer = integer;
      step.real = std::bit_cast<uint32_t>(real);
      step.logical = logical;
      step.text = std::string(longText, sizeof longText) + std::string(word, sizeof word);
      steps.push_back(step);
      if (step.status != ListStatus::Ok) {
        checkReport(step.status, input);
        return steps;
      }
    }
  }
  return steps;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input = asText(data, size);
  const std::size_t planEnd = input.find('\n');
  if (planEnd == std::string_view::npos) return 0;
  std::string_view plan = input.substr(0, std::min(planEnd, MAX_PLAN));
  const bool fromFile = !plan.empty() && plan.front() == 'F';
  if (fromFile) plan.remove_prefix(1);
  if (plan.find_first_of("irltw") == std::string_view::npos) return 0;

  std::vector<std::string_view> groups;  // the items of each read
  for (std::size_t from = 0;;) {
    const std::size_t bar = plan.find('|', from);
    groups.push_back(plan.substr(from, bar == std::string_view::npos ? bar : bar - from));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }

  const std::string_view text = input.substr(planEnd + 1);
  std::vector<float> reals;
  const std::vector<Step> alone = readAll(text, groups, fromFile, false, reals);
  checkRowOfItems(reals);
  // A first read without items takes no line: there is nothing to compare it with.
  if (groups.front().find_first_of("irltw") == std::string_view::npos) return 0;
  // Eight columns, so that the TABs of the first line keep their stops.
  const std::vector<Step> after =
      readAll("0,      " + std::string(text), groups, fromFile, true, reals);
  check(after.size() == alone.size() + 1 && after.front().status == ListStatus::Ok &&
            after.front().real == 0,
        "the leading value is read");
  for (std::size_t i = 0; i < alone.size(); ++i) {
    check(alone[i] == after[i + 1], "an item reads the same after a leading value");
  }
  return 0;
}
