// The site file reader with its dialogue. The first byte gives the header count answer (-2 to
// 5), the second the column-order answer, the rest is the site file, which the dialogue opens
// by name from a private folder. The preview must show the first four lines cut or filled to
// 35 characters; a file shorter than the preview or than its header must end the run with the
// report for reading past the end of a file, an unreadable site with the report for an
// unreadable record; a file of plain site lines must give one site per line, as strtof reads
// the numbers.
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzzing.h"
#include "selection/sitefile.h"

using namespace gridharvest;
using namespace gridharvest::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int headerCount = data[0] % 8 - 2;
  const int columnOrder = data[1] % 3;
  const std::string_view file = asText(data + 2, size - 2);

  std::vector<std::string> lines;  // as the input rules cut them
  {
    TextInput source = TextInput::fromText(file, "sites");
    std::string_view line;
    while (source.nextLine(line)) lines.emplace_back(line);
  }

  const std::string path = writePrivateFile("sites.txt", file);
  check(path.size() <= NAME_LENGTH, "the file name fits its field");
  const std::string answers =
      "'" + path + "'\n" + std::to_string(headerCount) + "\n" + std::to_string(columnOrder) + "\n";
  static FuzzConsole fuzzConsole;
  Console& console = fuzzConsole.start(answers);
  WorkingTables& tables = workingTables();
  tables.siteCount = -1;

  bool ended = false;
  try {
    readSiteFile(tables, console);
  } catch (const RunEnd& end) {
    ended = true;
    check(end.subject == path, "a report names the site file");
    const auto skipped = static_cast<std::size_t>(std::max(headerCount, 0));
    if (lines.size() < 4 || lines.size() < skipped) {
      check(isReport(end, ReportKind::PastEndOfFile), "a short site file is read past its end");
    } else {
      check(isReport(end, ReportKind::UnreadableRecord), "an unreadable site is reported");
    }
  }

  // The preview: the first four lines, each cut or filled to 35 characters.
  std::string preview =
      "\n ---- first 4 lines ---- : " + path + std::string(NAME_LENGTH - path.size(), ' ') + "\n\n";
  for (std::size_t i = 0; i < 4 && i < lines.size(); ++i) {
    std::string shown = lines[i].substr(0, 35);
    shown.resize(35, ' ');
    preview += shown + "\n";
  }
  const std::string_view written = fuzzConsole.written();
  check(written.find(preview) != std::string_view::npos, "the preview shows the first lines");
  if (ended) return 0;

  check(lines.size() >= 4 && lines.size() >= static_cast<std::size_t>(std::max(headerCount, 0)),
        "a short site file does not pass");
  std::string sites;
  for (std::size_t i = static_cast<std::size_t>(std::max(headerCount, 0)); i < lines.size(); ++i) {
    sites += lines[i] + "\n";
  }
  std::vector<float> numbers;
  if (plainPairs(sites, numbers)) {
    check(static_cast<std::size_t>(tables.siteCount) * 2 == numbers.size(),
          "one site per plain line");
    for (std::size_t i = 0; i < numbers.size(); i += 2) {
      const auto site = static_cast<int>(i / 2) + 1;
      const float longitude = columnOrder == 1 ? numbers[i] : numbers[i + 1];
      const float latitude = columnOrder == 1 ? numbers[i + 1] : numbers[i];
      check(std::bit_cast<uint32_t>(tables.siteTable.longitude[site]) ==
                    std::bit_cast<uint32_t>(longitude) &&
                std::bit_cast<uint32_t>(tables.siteTable.latitude[site]) ==
                    std::bit_cast<uint32_t>(latitude),
            "a plain line gives its site");
    }
  }
  return 0;
}
