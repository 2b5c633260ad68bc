#include "extract/extract.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "companion/companion.h"
#include "companion/outputfile.h"
#include "extract/answers.h"
#include "extract/settings.h"
#include "extract/survey.h"
#include "run/runsequence.h"
#include "runformats/cellplots.h"
#include "runformats/extracttable.h"
#include "runformats/frames.h"
#include "runformats/runrecord.h"
#include "tables/tables.h"
#include "textio/console.h"
#include "textio/report.h"

namespace gridharvest::extract {

namespace {

using companion::counted;
using companion::quoted;
using companion::refuse;

// The regional average's name, as the dialogue writes it.
constexpr std::string_view AVERAGE_NAME = "Gridharvest.ave";

// The longest name the dialogue's answer takes.
constexpr std::size_t NAME_ANSWER_LENGTH = NAME_LENGTH;

// The start-up's shell commands clear a screen and list a folder nobody sees.
void runNoShell(Console&, const char*) {}

std::string inFolder(const std::string& folder, std::string_view name) {
  std::string path = folder.empty() ? std::string() : folder + "/";
  path.append(name);
  return path;
}

bool exists(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

// The names a list of an earlier run gives, one at the start of each line: only plain names of
// frame and cell plot files (NAME.xyz) in the folder, nothing with a folder part.
std::vector<std::string> listedNames(const std::string& listPath) {
  std::vector<std::string> names;
  std::ifstream list(listPath);
  std::string line;
  while (std::getline(list, line)) {
    const std::size_t end = line.find_first_of(" \t\r");
    std::string name = line.substr(0, end);
    if (!name.ends_with(".xyz") || name.starts_with('.') || name.find('/') != std::string::npos) {
      continue;
    }
    names.push_back(name);
  }
  return names;
}

// The files of an earlier run that this run's outputs replace: the extract table and the
// average always, the list of its export and every file that list names.
std::vector<std::string> earlierOutputs(const ExtractSettings& settings) {
  std::vector<std::string> names = {std::string(EXTRACT_TABLE_NAME), std::string(AVERAGE_NAME),
                                    std::string(RUN_RECORD_NAME)};
  auto addList = [&](std::string_view list) {
    names.emplace_back(list);
    for (std::string& name : listedNames(inFolder(settings.folder, list))) names.push_back(name);
  };
  if (settings.frames) addList(FRAME_LIST_NAME);
  if (settings.cellPlots) addList(CELL_PLOT_LIST_NAME);
  std::vector<std::string> present;
  for (std::string& name : names) {
    if (exists(inFolder(settings.folder, name))) present.push_back(std::move(name));
  }
  return present;
}

// A name the dialogue can take for an input when the answers are run in the output folder.
std::string answerName(const std::string& path, const ExtractSettings& settings,
                       std::string_view option) {
  std::string name = path;
  if (!settings.folder.empty() && !path.starts_with('/')) {
    name = std::filesystem::absolute(path).lexically_normal().string();
  }
  if (name.size() > NAME_ANSWER_LENGTH) {
    refuse(std::string(option) + ": " + companion::quoted(name) + " is longer than the " +
           std::to_string(NAME_ANSWER_LENGTH) + " characters the dialogue's answer takes");
  }
  return name;
}

/// The folder the run writes into, inside the output folder: the outputs are renamed out of it
/// once the run has ended well, and it goes with whatever is in it otherwise.
class Staging {
 public:
  explicit Staging(const std::string& folder) : folder_(folder.empty() ? "." : folder) {
    if (!exists(folder_)) {
      std::error_code error;
      std::filesystem::create_directories(folder_, error);
      if (error) refuse("-d: cannot create " + companion::quoted(folder_) + ": " + error.message());
      created_ = true;
    }
    std::string pattern = folder_ + "/.gridharvest-extract-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      const int error = errno;
      removeCreatedFolder();
      refuse("cannot make a folder in " + companion::quoted(folder_) + ": " + std::strerror(error));
    }
    path_ = pattern;
  }
  Staging(const Staging&) = delete;
  Staging& operator=(const Staging&) = delete;
  ~Staging() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
    if (!committed_) removeCreatedFolder();
  }

  const std::string& path() const { return path_; }
  const std::string& folder() const { return folder_; }

  /// The names of the files the run left.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
      result.push_back(entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
  }

  /// Moves `name` into the output folder.
  void commit(const std::string& name) {
    const std::string target = folder_ + "/" + name;
    if (std::rename((path_ + "/" + name).c_str(), target.c_str()) != 0) {
      refuse("cannot write " + companion::quoted(target) + ": " + std::strerror(errno));
    }
    committed_ = true;
  }

 private:
  void removeCreatedFolder() {
    if (created_) ::rmdir(folder_.c_str());
  }

  std::string folder_;
  std::string path_;
  bool created_ = false;
  bool committed_ = false;
};

// Goes into a folder and back to the one it left when it goes.
class FolderVisit {
 public:
  explicit FolderVisit(const std::string& folder) {
    home_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (home_ < 0 || ::chdir(folder.c_str()) != 0) {
      refuse("cannot enter " + companion::quoted(folder) + ": " + std::strerror(errno));
    }
  }
  FolderVisit(const FolderVisit&) = delete;
  FolderVisit& operator=(const FolderVisit&) = delete;
  ~FolderVisit() {
    if (home_ >= 0) {
      int ignored = ::fchdir(home_);
      (void)ignored;
      ::close(home_);
    }
  }

 private:
  int home_ = -1;
};

/// On a terminal, the line that says the run is under way, taken away again when it ends; the
/// run is the dialogue's, which reports no steps of its own. Elsewhere nothing: a log keeps only
/// the reports.
class Progress {
 public:
  Progress(const std::string& reconstruction, int64_t cells)
      : shown_(::isatty(STDERR_FILENO) == 1) {
    if (!shown_) return;
    line_ = std::string(PROGRAM) + ": extracting " + counted(cells, "cell") + " from " +
            reconstruction + " ...";
    std::fputs((line_ + "\r").c_str(), stderr);
    std::fflush(stderr);
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() {
    if (!shown_) return;
    std::fputs(("\r" + std::string(line_.size(), ' ') + "\r").c_str(), stderr);
    std::fflush(stderr);
  }

 private:
  bool shown_;
  std::string line_;
};

// The counts of the anomalies: cells of the selection (each counted once) that keep their
// values, for too few values in the period or for values all equal there.
struct AnomalyCounts {
  int64_t tooFew = 0;
  int64_t noSpread = 0;
};

AnomalyCounts countKeptCells(WorkingTables& tables, const companion::YearRange& period) {
  AnomalyCounts counts;
  std::vector<bool> seen(static_cast<std::size_t>(TABLE_CAPACITY) + 1, false);
  for (int32_t entry = 1; entry <= tables.selectionCount; ++entry) {
    const int32_t cell = tables.selectionList[entry];
    if (cell < 1 || cell > TABLE_CAPACITY || seen[static_cast<std::size_t>(cell)]) continue;
    seen[static_cast<std::size_t>(cell)] = true;
    int64_t present = 0;
    bool allEqual = true;
    float first = 0;
    for (int32_t record = 1; record <= tables.recordCount; ++record) {
      const int32_t year = tables.yearAxis[record];
      const float value = tables.valueMatrix.at(record, cell);
      if (year < period.first || year > period.last || !isPresent(value)) continue;
      if (present++ == 0) {
        first = value;
      } else if (!(value == first)) {
        allEqual = false;
      }
    }
    if (present < 2) {
      ++counts.tooFew;
    } else if (allEqual) {
      ++counts.noSpread;
    }
  }
  return counts;
}

std::string periodText(const companion::YearRange& range) {
  return std::to_string(range.first) + "/" + std::to_string(range.last);
}

void note(const std::string& text) {
  const std::string line = std::string(PROGRAM) + ": " + text + "\n";
  std::fputs(line.c_str(), stderr);
}

// The record of the run: the settings as asked, the years and counts as found.
RunRecord runRecordOf(const ExtractSettings& settings, std::span<const char* const> arguments,
                      WorkingTables& tables, const AnomalyCounts& kept) {
  RunRecord record;
  record.program = std::string(PROGRAM);
  record.programVersion = GRIDHARVEST_VERSION;
  char date[32] = "";
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  if (gmtime_r(&now, &utc) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%SZ", &utc);
  record.date = date;
  for (const char* argument : arguments) record.commandLine.emplace_back(argument);
  record.atlas = settings.code;
  record.mode = settings.region ? "region" : "sites";
  if (settings.region) record.region = settings.region->given;
  record.sites = settings.siteFile;
  record.every = settings.stride;
  const TimeWindow window = tables.timeWindow;
  if (window.last >= window.first) {
    record.years = {tables.yearAxis[window.first], tables.yearAxis[window.last]};
  }
  if (settings.anomalies) {
    record.anomalies = RunRecordYears{settings.anomalies->first, settings.anomalies->last};
  }
  record.cellsFound = tables.selectionCount;
  record.cellsTooFew = kept.tooFew;
  record.cellsNoSpread = kept.noSpread;
  return record;
}

// Checks a range of years against the file's.
void requireWithin(std::string_view option, const companion::YearRange& range,
                   const YearSurvey& years, const InputFile& reconstruction) {
  if (range.first < years.first || range.last > years.last) {
    refuse(std::string(option) + " " + periodText(range) + " lies outside the years " +
           std::to_string(years.first) + "/" + std::to_string(years.last) + " of " +
           companion::quoted(reconstruction.path()));
  }
}

int extract(const ExtractSettings& settings, std::span<const char* const> arguments) {
  // The inputs, opened and checked before anything is written.
  InputFile grid(settings.gridFile, "--grid");
  InputFile reconstruction(settings.reconstructionFile, "--recon");
  std::unique_ptr<InputFile> sites;
  if (!settings.siteFile.empty()) sites = std::make_unique<InputFile>(settings.siteFile, "--sites");
  const GridSurvey gridSurvey = surveyGrid(grid, settings);
  const YearSurvey years = surveyYears(reconstruction);
  int64_t selectable = gridSurvey.cellsInRegion;
  if (settings.region && gridSurvey.cellsInRegion == 0) {
    refuse("--region " +
           extentText(settings.region->west, settings.region->east, settings.region->south,
                      settings.region->north) +
           " holds no cell of " + companion::quoted(grid.path()) + ", whose cells lie in " +
           extentText(gridSurvey.west, gridSurvey.east, gridSurvey.south, gridSurvey.north));
  }
  if (sites) selectable = surveySites(*sites, settings).inside;
  if (settings.anomalies) requireWithin("--anomalies", *settings.anomalies, years, reconstruction);
  if (settings.years) requireWithin("--years", *settings.years, years, reconstruction);
  // The files of an earlier run, kept unless --force replaces them.
  std::vector<std::string> earlier;
  if (!settings.printAnswers) earlier = earlierOutputs(settings);
  if (!earlier.empty() && !settings.force) {
    companion::refuseExisting(inFolder(settings.folder, earlier.front()));
  }
  // Checked: what the inputs hold, before the work.
  note(grid.path() + ": " + counted(gridSurvey.cells, "cell") + ", " +
       extentText(gridSurvey.west, gridSurvey.east, gridSurvey.south, gridSurvey.north) + "; " +
       reconstruction.path() + ": years " + std::to_string(years.first) + "-" +
       std::to_string(years.last));
  // Every cell converted to anomalies may pause once: as many empty answers stand ready.
  const int pauseLines = settings.anomalies ? static_cast<int>(selectable) : 0;

  if (settings.printAnswers) {
    AnswerNames names{answerName(grid.path(), settings, "--grid"),
                      answerName(reconstruction.path(), settings, "--recon"),
                      sites ? answerName(sites->path(), settings, "--sites") : std::string()};
    companion::writeStandardOutput(dialogueAnswers(settings, names, pauseLines));
    return 0;
  }

  // The run, in a folder of its own inside the output folder.
  Staging staging(settings.folder);
  WorkingTablesPtr tables = createWorkingTables();
  Console console{TextInput::fromText(""), TextOutput::memory()};
  {
    AnswerNames names{grid.pinnedName(), reconstruction.pinnedName(),
                      sites ? sites->pinnedName() : std::string()};
    const std::string answers = dialogueAnswers(settings, names, pauseLines);
    console.input = TextInput::fromText(answers);
    FolderVisit visit(staging.path());
    const Progress progress(reconstruction.path(), selectable);
    try {
      runExtraction(*tables, console, runNoShell);
    } catch (const RunEnd& end) {
      const InputFile* inputs[] = {&grid, &reconstruction, sites.get()};
      refuse(runEndReason(end, console.output.captured(), inputs, sites ? 3 : 2));
    }
  }
  if (settings.anomalies && tables->selectionCount > selectable) {
    refuse("the dialogue selected " + counted(tables->selectionCount, "cell") + ", more than the " +
           std::to_string(selectable) + " counted before the run: nothing was written");
  }

  AnomalyCounts kept;
  if (settings.anomalies) kept = countKeptCells(*tables, *settings.anomalies);
  std::string counts = counted(tables->selectionCount, "cell") + " found";
  if (settings.anomalies) {
    const std::string period = periodText(*settings.anomalies);
    const bool one = kept.tooFew == 1;
    counts += "; " + counted(kept.tooFew, "cell") + (one ? " has" : " have") +
              " fewer than 2 values in " + period + " and " + (one ? "keeps its" : "keep their") +
              " values";
    if (kept.noSpread > 0) {
      counts += "; " + counted(kept.noSpread, "cell") + " without spread in " + period + " " +
                (kept.noSpread == 1 ? "keeps its" : "keep their") + " values";
    }
  }

  // The run record, beside the outputs and committed with them.
  {
    RunRecord record = runRecordOf(settings, arguments, *tables, kept);
    record.inputs.push_back({"grid", grid.path(), grid.bytes()});
    record.inputs.push_back({"reconstruction", reconstruction.path(), reconstruction.bytes()});
    if (sites) record.inputs.push_back({"sites", sites->path(), sites->bytes()});
    companion::OutputFile file(staging.path() + "/" + std::string(RUN_RECORD_NAME), false);
    file.out().text(runRecordText(record));
    file.commit();
  }

  // The outputs: the exports' files first, the lists and the average, the extract table last.
  std::vector<std::string> names = staging.names();
  if (!settings.force) {
    for (const std::string& name : names) {
      if (exists(inFolder(staging.folder(), name))) {
        companion::refuseExisting(inFolder(settings.folder, name));
      }
    }
  }
  auto rank = [](const std::string& name) {
    if (name == EXTRACT_TABLE_NAME) return 4;
    if (name == RUN_RECORD_NAME) return 3;
    if (name == AVERAGE_NAME) return 2;
    if (name == FRAME_LIST_NAME || name == CELL_PLOT_LIST_NAME) return 1;
    return 0;
  };
  std::stable_sort(names.begin(), names.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  for (const std::string& name : names) staging.commit(name);
  // No file of the earlier run's lists is left beside the new ones.
  const std::set<std::string> written(names.begin(), names.end());
  for (const std::string& name : earlier) {
    if (written.count(name) == 0) ::unlink(inFolder(staging.folder(), name).c_str());
  }

  note(counts);
  return 0;
}

}  // namespace

int runExtract(std::span<const char* const> arguments) {
  return companion::runCompanion(PROGRAM, [&] {
    const ExtractSettings settings = readExtractCommandLine(arguments);
    if (companion::answered(settings.asked, PROGRAM, HELP)) return 0;
    return extract(settings, arguments);
  });
}

}  // namespace gridharvest::extract
