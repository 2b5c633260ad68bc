// gridharvest-extract's command line: the arguments, one a line of the input (a line feed ends
// each, the last one too or not), read as the program reads them. On every input the reading
// either refuses with exit status 2 and a message, or gives settings that keep the rules
// between options (--grid, --recon and --code given, exactly one of --region and --sites, at
// most one export, --sizes only with --frames, the site options only with --sites, the region's
// bounds ordered and in range); and the dialogue answers made from them hold every bound in its
// field's columns, read back by the field's own rule to the very value checked.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extract/answers.h"
#include "extract/settings.h"
#include "fuzz/fuzzing.h"
#include "textio/fixedread.h"

using namespace gridharvest;
using namespace gridharvest::extract;
using gridharvest::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  for (std::size_t from = 0; from < input.size();) {
    const std::size_t feed = std::min(input.find('\n', from), input.size());
    words.emplace_back(input.substr(from, feed - from));
    from = feed + 1;
  }
  std::vector<const char*> arguments;
  for (const std::string& word : words) arguments.push_back(word.c_str());
  ExtractSettings settings;
  try {
    settings = readExtractCommandLine(arguments);
  } catch (const companion::Refusal& refusal) {
    check(refusal.exitStatus == companion::EXIT_USAGE, "a command line refused with status 2");
    check(!refusal.message.empty(), "a refusal says why");
    return 0;
  }
  if (settings.asked != companion::Asked::Work) return 0;
  check(!settings.gridFile.empty() && !settings.reconstructionFile.empty(), "inputs named");
  check(settings.atlasChoice >= 1 && settings.atlasChoice <= 4, "an atlas of the menu");
  check(settings.region.has_value() != !settings.siteFile.empty(), "exactly one mode");
  check(!(settings.frames && settings.cellPlots), "one export at most");
  check(settings.sizes.empty() || settings.frames, "sizes only with frames");
  check(settings.siteFile.empty() ? !settings.sitesLatitudeFirst && settings.siteHeaderLines == 0
                                  : true,
        "site options only with sites");
  if (settings.region) {
    const RegionBounds& region = *settings.region;
    check(region.south <= region.north && region.west <= region.east, "bounds ordered");
    check(region.north <= 90 && region.south >= -90, "latitudes in range");
    check(region.east <= 180 && region.west >= -180, "longitudes in range");
    const float values[] = {region.north, region.south, region.east, region.west};
    const std::size_t widths[] = {6, 6, 7, 7};
    for (int i = 0; i < 4; ++i) {
      const std::string& answer = region.answers[static_cast<std::size_t>(i)];
      check(!answer.empty() && answer.size() <= widths[i], "a bound fits its field");
      float value = 0;
      check(parseRealField(answer, 2, value) == FieldStatus::Ok && value == values[i],
            "a bound reads back to its value");
    }
  }
  const std::string answers = dialogueAnswers(settings, AnswerNames{"g", "r", "s"}, 0);
  check(answers.ends_with("\n\n"), "the answers end with the closing pause's line");
  return 0;
}
