// The real program's console on pipes and files, where its records are held back between the
// points at which the run waits or hands over: every prompt is out before the run waits for its
// answer, the pause holds, a report follows everything written before it, a console that cannot
// be written ends the run with the write report; and the bytes of a run do not depend on the
// number of threads (GRIDHARVEST_THREADS) or on the console being a pipe or a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "selection/proximity.h"
#include "tables/tables.h"
#include "testing/program_run.h"
#include "textio/output.h"

namespace gridharvest::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The program with its standard input and output on pipes of the test, answered line by line
// as a person or a driving script would answer it; standard error is its own file, or the
// output pipe too.
class Coprocess {
 public:
  Coprocess(const std::string& directory, bool errorsOnConsole) {
    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) throw std::runtime_error("pipe failed");
    std::string errors = directory + "/../coprocess-stderr";
    child_ = fork();
    if (child_ == 0) {
      int error = errorsOnConsole ? output[1] : open(errors.c_str(), O_WRONLY | O_CREAT, 0644);
      if (error < 0 || chdir(directory.c_str()) != 0) _exit(127);
      dup2(input[0], STDIN_FILENO);
      dup2(output[1], STDOUT_FILENO);
      dup2(error, STDERR_FILENO);
      for (int end : {input[0], input[1], output[0], output[1]}) close(end);
      setenv("TERM", "dumb", 1);
      setenv("LC_ALL", "C", 1);
      execl(GRIDHARVEST_PROGRAM, GRIDHARVEST_PROGRAM, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    answers_ = input[1];
    console_ = output[0];
  }
  ~Coprocess() {
    if (answers_ >= 0) close(answers_);
    if (child_ > 0 && !exited_) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(console_);
  }

  // Reads the console until what has arrived ends with `text`; false when it does not within
  // 20 seconds or the console ends first.
  bool awaitEnding(std::string_view text) {
    auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!std::string_view(received_).ends_with(text)) {
      if (Clock::now() > deadline || !readSome(100)) return false;
    }
    return true;
  }
  void type(std::string_view answer) {
    std::string line = std::string(answer) + "\n";
    if (write(answers_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      ADD_FAILURE() << "could not type " << answer;
    }
  }
  // Whether the program is still running after `milliseconds`, reading its console meanwhile.
  bool runsAfter(int milliseconds) {
    auto until = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < until) readSome(10);
    pid_t ended = waitpid(child_, &status_, WNOHANG);
    if (ended == child_) exited_ = true;
    return ended == 0;
  }
  // Ends the input, reads the console to its end and returns the exit status (-1: killed).
  int finish() {
    close(answers_);
    answers_ = -1;
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline && readSome(100)) {
    }
    if (waitpid(child_, &status_, 0) == child_) exited_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  const std::string& received() const { return received_; }

 private:
  // False once the console has ended.
  bool readSome(int milliseconds) {
    pollfd ready{console_, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return true;
    char chunk[65536];
    ssize_t count = read(console_, chunk, sizeof chunk);
    if (count <= 0) return false;
    received_.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  pid_t child_ = -1;
  int answers_ = -1;
  int console_ = -1;
  int status_ = 0;
  bool exited_ = false;
  std::string received_;
};

struct Exchange {
  const char* prompt;  // how the console ends while the run waits for the answer
  const char* answer;
};

// A proximity run on the sample atlas with a confined time span and the animation export.
const std::vector<Exchange> PROXIMITY_RUN = {
    {" Enter name of Coordinate (XY) file :> ", "grid.txt"},
    {" [2] Latitude  and Longitude  :> ", "1"},
    {" Enter name of Reconstruction file  :> ", "recon.txt"},
    {" [4] RUDA  :> ", "1"},
    {" Save every nth cell found (Enter 0 for all) :> ", "0"},
    {"  [2] proximity to coordinates from an XY file :> ", "2"},
    {"  [f]alse :> ", "t"},
    {"  Enter anomaly period start year :> ", "1900"},
    {"  Enter anomaly period end year :> ", "1950"},
    {" Enter name of coordinate file :> ", "sites.txt"},
    {" Enter number of Header/Column title lines to skip :> ", "1"},
    {" [2] Latitude  and Longitude  :> ", "1"},
    {" (eg.,1492-2000)? [y]es   [n]o :> ", "y"},
    {" (eg.,1493,2000) :> ", "1900,1950"},
    {"  [3] No Thanks ?  => ", "1"},
    {"  [1] Yes  [2] No ==> ", "1"},
    {"    Map width at base ==> ", "5.5"},
    {"\n Normal termination of Program\n Hit Return to Quit\n", ""},
};

std::string answersOf(const std::vector<Exchange>& exchanges) {
  std::string answers;
  for (const Exchange& exchange : exchanges) answers += std::string(exchange.answer) + "\n";
  return answers;
}

// Each answer is typed only once its prompt has arrived: had the run held a prompt back while
// waiting for its answer, the wait would never end. The closing pause must hold the run until
// Return. The console and the files are those of the same answers given from a file.
TEST(ConsoleRun, EveryPromptArrivesBeforeTheRunWaitsForItsAnswer) {
  ProgramRun fromFile;
  fromFile.addSampleAtlas();
  RunResult expected = fromFile.run(answersOf(PROXIMITY_RUN));
  ASSERT_EQ(expected.exitStatus, 0);

  ProgramRun run;
  run.addSampleAtlas();
  Coprocess program(run.directory() + "/run", false);
  for (const Exchange& exchange : PROXIMITY_RUN) {
    ASSERT_TRUE(program.awaitEnding(exchange.prompt))
        << "waiting for \"" << exchange.prompt << "\"; the console so far ends with:\n"
        << program.received().substr(program.received().size() -
                                     std::min<std::size_t>(300, program.received().size()));
    if (std::string_view(exchange.answer).empty()) {
      EXPECT_TRUE(program.runsAfter(300)) << "the pause did not hold the run";
    }
    program.type(exchange.answer);
  }
  EXPECT_EQ(program.finish(), 0);
  EXPECT_EQ(program.received(), expected.console);
}

// With the error stream on the same pipe as the console, a report comes after every record the
// run wrote before it ended, as it did when each record was written at once.
TEST(ConsoleRun, AReportFollowsEverythingWrittenBeforeIt) {
  struct Case {
    const char* about;
    std::string answers;
  };
  std::string upToSites = answersOf({PROXIMITY_RUN.begin(), PROXIMITY_RUN.begin() + 12});
  const Case cases[] = {
      {"an unreadable answer after the site list", upToSites + "maybe\n"},
      {"the input ending at the pause",
       answersOf({PROXIMITY_RUN.begin(), PROXIMITY_RUN.end() - 1})},
      {"a reconstruction file that does not exist",
       "grid.txt\n1\nnone.txt\n1\n0\n2\nf\n"
       "sites.txt\n1\n1\n"},
      {"a site file short of its header",
       upToSites.substr(0, upToSites.find("sites.txt")) + "grid.txt\n300\n1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    ProgramRun fromFile;
    fromFile.addSampleAtlas();
    RunResult separate = fromFile.run(c.answers);
    ASSERT_EQ(separate.exitStatus, 255);
    ASSERT_FALSE(separate.errors.empty());

    ProgramRun run;
    run.addSampleAtlas();
    Coprocess program(run.directory() + "/run", true);
    program.type(c.answers.substr(0, c.answers.size() - 1));
    EXPECT_EQ(program.finish(), 255);
    EXPECT_EQ(program.received(), separate.console + separate.errors);
  }
}

// A console where nothing can be written: the run ends with the report of the failed write and
// exit status 255, as soon as the first records are due, before it asks anything or opens a
// file; a held-back console must not turn the failure into a quiet success.
TEST(ConsoleRun, AConsoleThatCannotBeWrittenEndsTheRunWithTheWriteReport) {
  ProgramRun run;
  run.addSampleAtlas();
  std::string directory = run.directory() + "/run";
  std::string errors = run.directory() + "/stderr-full";
  std::string answers = run.directory() + "/answers-full";
  {
    std::FILE* file = std::fopen(answers.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(answersOf(PROXIMITY_RUN).c_str(), file);
    std::fclose(file);
  }
  pid_t child = fork();
  if (child == 0) {
    int in = open(answers.c_str(), O_RDONLY);
    int out = open("/dev/full", O_WRONLY);
    int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(directory.c_str()) != 0) _exit(127);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    execl(GRIDHARVEST_PROGRAM, GRIDHARVEST_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 255);
  std::ifstream report(errors);
  std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "? System Error:\n? No space left on device\n? while writing to the console\n");
  EXPECT_FALSE(std::filesystem::exists(directory + "/Gridharvest.out"));
}

// 1500 sites around the sample grid, some exactly halfway between cells and some outside the
// domain: enough for the search to run in parts on two or more threads.
std::string manySites() {
  std::string text = "longitude latitude\n";
  char line[64];
  for (int i = 0; i < 1500; ++i) {
    double longitude = -128.0 + 63.0 * ((i * 7919) % 1500) / 1500.0;
    double latitude = 22.0 + 31.0 * ((i * 104729) % 1499) / 1499.0;
    if (i % 10 == 0) {  // halfway between two cells of the 2.5-degree grid
      longitude = -125.0 + 2.5 * (i % 23) + 1.25;
      latitude = 25.0 + 2.5 * (i % 11);
    }
    if (i % 97 == 0) longitude = 10.0;  // outside the domain
    std::snprintf(line, sizeof line, "%9.3f %8.3f\n", longitude, latitude);
    text += line;
  }
  return text;
}

// The FOUND lines that the exhaustive search gives for these files.
std::string exhaustiveFoundLines(const std::string& gridText, const std::string& siteText) {
  auto grid = std::make_unique<GridTable>();
  auto sites = std::make_unique<SiteTable>();
  int32_t cells = 0, siteCount = 0;
  std::istringstream gridLines(gridText), siteLines(siteText);
  std::string header;
  std::getline(siteLines, header);
  float longitude = 0.0f, latitude = 0.0f;
  while (gridLines >> longitude >> latitude) {
    ++cells;
    grid->longitude[cells] = longitude;
    grid->latitude[cells] = latitude;
  }
  while (siteLines >> longitude >> latitude) {
    ++siteCount;
    sites->longitude[siteCount] = longitude;
    sites->latitude[siteCount] = latitude;
  }
  TextOutput out = TextOutput::memory();
  for (int32_t site = 1; site <= siteCount; ++site) {
    if (!isInsideDomain(*atlasDomain(1), sites->longitude[site], sites->latitude[site])) continue;
    int32_t cell =
        nearestCellExhaustive(*grid, cells, sites->longitude[site], sites->latitude[site]);
    out.skip(1).text("FOUND > ").real(grid->longitude[cell], 8, 3).real(grid->latitude[cell], 8, 3);
    out.real(sites->longitude[site], 8, 3).real(sites->latitude[site], 8, 3).newRecord();
  }
  return std::string(out.captured());
}

std::string foundLines(const std::string& console) {
  std::istringstream lines(console);
  std::string line, found;
  while (std::getline(lines, line)) {
    if (line.starts_with(" FOUND > ")) found += line + "\n";
  }
  return found;
}

// Whole proximity runs with the cell plot export: the console and every file are the same
// byte for byte whatever GRIDHARVEST_THREADS says, and the cells are the exhaustive search's.
TEST(ConsoleRun, ThreadCountsGiveTheSameBytes) {
  const std::string sites = manySites();
  const std::string answers =
      "grid.txt\n1\nrecon.txt\n1\n3\n2\nt\n1900\n1950\nmany.txt\n1\n1\nn\n2\n\n";
  std::optional<RunResult> first;
  for (const char* threads : {"1", "2", "3", "", "many"}) {
    SCOPED_TRACE(std::string("GRIDHARVEST_THREADS=") + threads);
    ProgramRun run;
    run.addSampleAtlas();
    run.addFile("many.txt", sites);
    run.setVariable("GRIDHARVEST_THREADS", threads);
    RunResult result = run.run(answers);
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    if (!first) {
      first = result;
      std::ifstream grid(run.directory() + "/run/grid.txt");
      std::string gridText((std::istreambuf_iterator<char>(grid)),
                           std::istreambuf_iterator<char>());
      std::string found = foundLines(result.console);
      EXPECT_GT(std::count(found.begin(), found.end(), '\n'), 1400);
      EXPECT_EQ(found, exhaustiveFoundLines(gridText, sites));
      continue;
    }
    EXPECT_EQ(result.console, first->console);
    EXPECT_EQ(result.files, first->files);
  }
}

// Whole region runs with anomalies and a window through each export, and one whose first cell
// and 200th cell have a single value in the anomaly period and pause: the console and every
// file are the same byte for byte on 1, 2 and 3 threads. The sample atlas's reconstruction file
// is large enough to be read in parts, and its 264 rows make several batches of the table,
// with the second pause after rows still on their way out.
TEST(ConsoleRun, RegionRunsGiveTheSameBytesOnAnyThreadCount) {
  const std::string region =
      "grid.txt\n1\nrecon.txt\n1\n1\n1\nt\n1900\n1950\n90.0\n-90.0\n180.0\n-180.0\nt\ny\n"
      "1890,1960\n";
  struct Case {
    const char* what;
    std::string answers;
    std::string recon;  // empty: the sample atlas's
  };
  // The values of cells 1 and 200 are missing but in 1900, which makes their periods a single
  // value.
  std::ifstream sample(std::string(GRIDHARVEST_SOURCE_DIR) + "/examples/recon.txt");
  std::string line, pausing;
  std::getline(sample, line);
  pausing = line + "\n";
  while (std::getline(sample, line)) {
    const bool keep = line.size() >= 13 && std::stoi(line.substr(0, 5)) == 1900;
    for (const std::size_t cell : {std::size_t{1}, std::size_t{200}}) {
      const std::size_t column = 5 + 8 * (cell - 1);
      if (line.size() >= column + 8 && !keep) line.replace(column, 8, " -99.999");
    }
    pausing += line + "\n";
  }
  const Case cases[] = {
      {"cell plot files", region + "2\n\n", ""},
      {"frames", region + "1\n1\n5.5\n\n", ""},
      {"two pauses in the table", region + "\n\n3\n\n", pausing},
  };
  for (const Case& c : cases) {
    std::optional<RunResult> first;
    for (const char* threads : {"1", "2", "3"}) {
      SCOPED_TRACE(std::string(c.what) + ", GRIDHARVEST_THREADS=" + threads);
      ProgramRun run;
      run.addSampleAtlas();
      if (!c.recon.empty()) {
        std::filesystem::remove(run.directory() + "/run/recon.txt");
        run.addFile("recon.txt", c.recon);
      }
      run.setVariable("GRIDHARVEST_THREADS", threads);
      RunResult result = run.run(c.answers);
      ASSERT_EQ(result.exitStatus, 0) << result.errors << result.console;
      if (!first) {
        first = result;
        EXPECT_GT(result.files.size(), 2u);
        if (!c.recon.empty()) {
          const std::size_t pause = result.console.find("N MUST BE AT LEAST 2");
          ASSERT_NE(pause, std::string::npos);
          EXPECT_NE(result.console.find("N MUST BE AT LEAST 2", pause + 1), std::string::npos);
        }
        continue;
      }
      EXPECT_EQ(result.console, first->console);
      EXPECT_EQ(result.files, first->files);
    }
  }
}

}  // namespace
}  // namespace gridharvest::testing
