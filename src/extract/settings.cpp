/*
 * Turns the argument list into one ExtractSettings or refuses the command line. Each value is
 * checked and converted by itself while the options are read; the rules between options wait until
 * all are read, so the order in which they are typed does not matter. Region bounds are kept
 * twice, as the text for the dialogue's field and as the number read back from that text, so that
 * both agree. The code relies on a refusal not returning: nothing after one repairs a bad value.
 */
#include "extract/settings.h"

#include <cctype>

#include "textio/fixedread.h"

namespace gridharvest::extract {

using companion::CommandLine;

const std::string_view USAGE =
    "usage: gridharvest-extract --grid FILE [--lat-first] --recon FILE --code CODE\n"
    "                           (--region W/E/S/N | --sites FILE [--sites-lat-first]\n"
    "                           [--sites-header N]) [--every N] [--anomalies FIRST/LAST]\n"
    "                           [--years FIRST/LAST] [--frames [--sizes WIDTH] | --cellplots]\n"
    "                           [-d DIR] [--force] [--print-answers]\n"
    "       gridharvest-extract -h | --help | --version\n";

// Its opening lines are a copy of USAGE, so a changed option has to be changed in both. The raw
// literal joins on to them, and its first line break gives the blank line after the usage.
const std::string_view HELP =
    "usage: gridharvest-extract --grid FILE [--lat-first] --recon FILE --code CODE\n"
    "                           (--region W/E/S/N | --sites FILE [--sites-lat-first]\n"
    "                           [--sites-header N]) [--every N] [--anomalies FIRST/LAST]\n"
    "                           [--years FIRST/LAST] [--frames [--sizes WIDTH] | --cellplots]\n"
    "                           [-d DIR] [--force] [--print-answers]\n"
    "       gridharvest-extract -h | --help | --version\n"
    R"(
Runs the extraction of the gridharvest dialogue without the dialogue: every answer is an option,
and every option is checked before any work. Writes into DIR the very files the dialogue writes
on the same answers: Gridharvest.out and Gridharvest.ave, and the frames of export 1 with
Gridharvest.lst (--frames) or the cell plot files of export 2 with psdi.lst (--cellplots).

  --grid FILE         the grid coordinate file: longitude and latitude of every cell
  --lat-first         its columns are latitude, then longitude
  --recon FILE        the reconstruction file: a header line, then one record per year
  --code CODE         the atlas: NADA, MADA, OWDA or RUDA (names the cell plot files and
                      bounds the sites that count in proximity mode)
  --region W/E/S/N    the cells inside the box, in decimal degrees as typed (45 is 45 degrees),
                      west, east, south, north as GMT writes them; every edge belongs to it
  --sites FILE        instead, the cell nearest to each site of FILE inside the atlas's domain
  --sites-lat-first   the site file's columns are latitude, then longitude
  --sites-header N    header lines of the site file to skip (default 0)
  --every N           the dialogue's "every nth cell" answer (default 0: all)
  --anomalies F/L     standardised anomalies against the years F to L of each cell
  --years F/L         only the years F to L (default every year of the file)
  --frames            export 1: one frame file per year, and their list
  --sizes WIDTH       with the frames, symbol sizes for a map WIDTH inches wide
  --cellplots         export 2: one plot file per cell, and their list
  -d, --dir DIR       the output folder, created when absent (default the current folder)
  --force             replaces the files of an earlier run there: the extract table, the
                      average and, with --frames or --cellplots, every frame or cell plot file
                      its list names, so that none of the earlier run is left beside the new one
  --print-answers     writes, instead of running, the dialogue's answers to the same files on
                      the standard output (gridharvest < answers, in DIR, writes them)
  -h, --help          this text;  --version  the program's name and version

Checked before anything is written: the files exist and can be read; the region holds a cell
of the grid; a site file has a site inside the domain; the anomaly period and --years lie
within the years of the reconstruction file; outputs of an earlier run are kept unless --force.
An atlas beyond the dialogue's 12000 cells or records is refused. On the standard error: each
input's cells, extent and years before the work, the counts after it.

Exit status: 0 when everything asked was written; 1 when an input was refused or an output could
not be written (nothing is left in DIR); 2 for a wrong command line.
)";

namespace {

// The order carries meaning: atlasChoiceOf returns the position plus one as the menu answer, so
// NADA is 1 and RUDA is 4.
constexpr std::string_view CODES[] = {"NADA", "MADA", "OWDA", "RUDA"};

// The dialogue's latitude field has 6 columns, its longitude field 7.
constexpr int LATITUDE_FIELD = 6;
constexpr int LONGITUDE_FIELD = 7;

// Accepts one optional sign, then digits with at most one point. "-.5", "+7" and "45." pass;
// "1e3", "1.2.3", a lone sign or point and an empty text do not.
bool isPlainDecimal(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
  bool digits = false;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digits;
}

// One bound of --region: its answer, and its value as the dialogue's field reads it.
float regionBound(std::string_view text, int width, float limit, std::string_view which,
                  std::string& answer, const CommandLine& line) {
  // Goes straight into the caller's slot of answers. The number is then parsed from this text, not
  // from the typed one, so the range is checked on what the dialogue will read.
  answer = fieldAnswer(text, width);
  float value = 0;
  if (answer.empty() || parseRealField(answer, 2, value) != FieldStatus::Ok) {
    line.refuseUsage("--region: the " + std::string(which) + " bound " + companion::quoted(text) +
                     " is no decimal number of at most " + std::to_string(width - 1) +
                     " characters");
  }
  if (!(value >= -limit && value <= limit)) {
    line.refuseUsage("--region: the " + std::string(which) + " bound " + companion::quoted(text) +
                     " lies outside -" + std::to_string(static_cast<int>(limit)) + " to " +
                     std::to_string(static_cast<int>(limit)));
  }
  return value;
}

// Splits at the slashes in command-line order and files the answers in the dialogue's order.
// "-10/40/35/70" gives west -10, east 40, south 35 and north 70, and the answers "70.", "35.",
// "40." and "-10.".
RegionBounds regionOption(std::string_view text, const CommandLine& line) {
  std::string_view parts[4];
  std::size_t count = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = text.find('/', start);
    // Arriving here with four parts stored means that a slash followed the fourth, as in
    // "1/2/3/4/5" or "1/2/3/4/". The count of 5 marks the excess for the check below, and leaving
    // now keeps the next store inside the array of four.
    if (count == 4) {
      count = 5;
      break;
    }
    parts[count++] = text.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (count != 4) {
    line.refuseUsage("--region " + companion::quoted(text) + ": four bounds W/E/S/N are needed");
  }
  RegionBounds region;
  region.given = std::string(text);
  region.west = regionBound(parts[0], LONGITUDE_FIELD, 180, "west", region.answers[3], line);
  region.east = regionBound(parts[1], LONGITUDE_FIELD, 180, "east", region.answers[2], line);
  region.south = regionBound(parts[2], LATITUDE_FIELD, 90, "south", region.answers[1], line);
  region.north = regionBound(parts[3], LATITUDE_FIELD, 90, "north", region.answers[0], line);
  if (region.south > region.north) {
    line.refuseUsage("--region " + companion::quoted(text) + ": south lies north of north");
  }
  if (region.west > region.east) {
    line.refuseUsage("--region " + companion::quoted(text) +
                     ": west lies east of east (a box across 180 degrees is not taken)");
  }
  return region;
}

// Matches exactly, capitals included: "OWDA" at index 2 gives 3, while "owda" is refused. No
// return follows the loop, which works only because refuseUsage does not come back.
int32_t atlasChoiceOf(std::string_view code, const CommandLine& line) {
  for (std::size_t i = 0; i < std::size(CODES); ++i) {
    if (code == CODES[i]) return static_cast<int32_t>(i + 1);
  }
  line.refuseUsage("--code " + companion::quoted(code) + ": NADA, MADA, OWDA or RUDA");
}

// Ranges of years as the dialogue reads them: 32-bit integers.
constexpr int64_t LEAST_YEAR = -999'999'999;
constexpr int64_t MOST_YEAR = 999'999'999;

}  // namespace

// The point is added before the length is measured, since it takes a column too: at width 6,
// "12345" becomes "12345." and fits, while "123456" would need 7 and gives an empty answer.
std::string fieldAnswer(std::string_view value, int width) {
  if (!isPlainDecimal(value)) return {};
  std::string answer(value);
  if (answer.find('.') == std::string::npos) answer += '.';
  if (answer.size() > static_cast<std::size_t>(width)) return {};
  return answer;
}

// Reads all options, leaves early unless work was asked for, then applies the rules between
// options. The folder and --force are not matched here: CommandLine takes them, as its flags ask,
// and they are fetched from shared() afterwards.
ExtractSettings readExtractCommandLine(std::span<const char* const> arguments) {
  CommandLine line(arguments, USAGE, companion::TAKES_DIR | companion::TAKES_FORCE);
  ExtractSettings settings;
  std::string value;
  // These three note that an option was typed, which its value cannot always show: "--sites-header
  // 0" equals the default, yet is refused when there is no site file.
  bool sitesLatitudeFirstGiven = false;
  bool siteHeaderGiven = false;
  bool sizesGiven = false;
  // Tries the names in turn; true says that the option was taken, false that no name matched.
  // Several branches return an assignment whose value is true, which sets the field and reports
  // success at once.
  settings.asked = line.readAll([&] {
    if (line.option("--grid", settings.gridFile)) return true;
    if (line.flag("--lat-first")) return settings.gridLatitudeFirst = true;
    if (line.option("--recon", settings.reconstructionFile)) return true;
    if (line.option("--code", settings.code)) {
      settings.atlasChoice = atlasChoiceOf(settings.code, line);
      return true;
    }
    if (line.option("--every", value)) {
      settings.stride =
          static_cast<int32_t>(companion::integerOption("--every", value, 0, 2'147'483'647, line));
      return true;
    }
    if (line.option("--region", value)) {
      settings.region = regionOption(value, line);
      return true;
    }
    if (line.option("--sites", settings.siteFile)) return true;
    if (line.flag("--sites-lat-first"))
      return settings.sitesLatitudeFirst = sitesLatitudeFirstGiven = true;
    if (line.option("--sites-header", value)) {
      settings.siteHeaderLines = static_cast<int32_t>(
          companion::integerOption("--sites-header", value, 0, 2'147'483'647, line));
      return siteHeaderGiven = true;
    }
    if (line.option("--anomalies", value)) {
      settings.anomalies =
          companion::yearRangeOption("--anomalies", value, LEAST_YEAR, MOST_YEAR, line);
      return true;
    }
    if (line.option("--years", value)) {
      settings.years = companion::yearRangeOption("--years", value, LEAST_YEAR, MOST_YEAR, line);
      return true;
    }
    if (line.flag("--frames")) return settings.frames = true;
    if (line.option("--sizes", settings.sizes)) {
      double width = 0;
      // The plain-decimal test comes first, so "1e1" is refused whatever readNumber makes of it.
      // The parsed width serves this check only; settings keeps the text as typed.
      if (!isPlainDecimal(settings.sizes) || !companion::readNumber(settings.sizes, width) ||
          !(width > 0)) {
        line.refuseUsage("--sizes " + companion::quoted(settings.sizes) +
                         ": a map width in inches, a positive decimal number");
      }
      return sizesGiven = true;
    }
    if (line.flag("--cellplots")) return settings.cellPlots = true;
    if (line.flag("--print-answers")) return settings.printAnswers = true;
    return false;
  });
  // A request such as --help stands alone: it leaves before the checks for needed options, with
  // folder and force still at their defaults.
  if (settings.asked != companion::Asked::Work) return settings;
  settings.folder = line.shared().folder;
  settings.force = line.shared().force;
  // Each rule between options is one check.
  if (settings.gridFile.empty()) line.refuseUsage("--grid FILE is needed");
  if (settings.reconstructionFile.empty()) line.refuseUsage("--recon FILE is needed");
  if (settings.code.empty()) line.refuseUsage("--code CODE is needed");
  // Equality catches both wrong cases: with neither given it compares false to false, with both
  // given true to true. An empty site file name counts as not given.
  if (settings.region.has_value() == !settings.siteFile.empty()) {
    line.refuseUsage("exactly one of --region and --sites is needed");
  }
  if ((sitesLatitudeFirstGiven || siteHeaderGiven) && settings.siteFile.empty()) {
    line.refuseUsage("--sites-lat-first and --sites-header go with --sites");
  }
  if (settings.frames && settings.cellPlots) {
    line.refuseUsage("--frames and --cellplots cannot be given together (one export a run)");
  }
  if (sizesGiven && !settings.frames) line.refuseUsage("--sizes goes with --frames");
  return settings;
}

}  // namespace gridharvest::extract
