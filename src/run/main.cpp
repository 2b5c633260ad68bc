// gridharvest: extracts yearly series from a gridded tree-ring drought atlas through a guided
// console dialogue. Without arguments it runs the dialogue; -h/--help and --version print and
// exit; a command word (extract, import, export, stats, view) runs the companion program of that
// name installed beside this one. It reads no configuration.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "run/runsequence.h"
#include "tables/tables.h"
#include "textio/console.h"
#include "textio/report.h"

namespace {

constexpr std::string_view HELP_TEXT =
    "usage: gridharvest [-h | --help | --version]\n"
    "       gridharvest COMMAND [ARGUMENT...]\n"
    "\n"
    "Extracts yearly series from a gridded tree-ring drought atlas (PDSI reconstructions:\n"
    "NADA, MADA, OWDA, RUDA). Start it without arguments in the folder holding the atlas:\n"
    "it clears the screen, lists the folder and asks its questions on the console: which\n"
    "cells (a latitude/longitude box, or the cell nearest to each site of a site file),\n"
    "which years, whether to convert to standardised anomalies, and which export.\n"
    "\n"
    "Reads, from the current folder, the files named in the dialogue:\n"
    "  the grid coordinate file       longitude and latitude of every cell\n"
    "  the reconstruction file        a header line, then one record per year\n"
    "  a site file                    the sites, for selection by proximity\n"
    "Writes into the current folder:\n"
    "  Gridharvest.out                extract table: one row per cell, one value per year\n"
    "  Gridharvest.ave                regional average: mean position, then yearly means\n"
    "  YEAR.xyz, Gridharvest.lst      export 1: one GMT point table per year, and their list\n"
    "  ATLAS<lon><lat>.xyz, psdi.lst  export 2: one plot file per cell, and their list\n"
    "\n"
    "Options:\n"
    "  -h, --help  print this text and exit\n"
    "  --version   print the version and exit\n"
    "\n"
    "Commands: each runs the companion program gridharvest-COMMAND installed beside this one\n"
    "with the arguments that follow; its output and exit status are its own (exit status 2\n"
    "when it is not installed, 126 when it cannot be run). --help after a command is its help.\n"
    "  extract    the dialogue's extraction from command-line options, for scripts\n"
    "  import     turns a netCDF atlas into the grid and reconstruction files\n"
    "  export     writes the results of a run as tables that R and Python read\n"
    "  stats      composites, drought area and events, weighted means of a run\n"
    "  view       one offline web page to see and explore a run\n"
    "\n"
    "Drawing scripts, installed beside this program (-h lists their options):\n"
    "  gmt-frames.sh     one PNG map per frame of export 1\n"
    "  gmt-movie.sh      the frames of export 1 as an MP4 or GIF animation\n"
    "  gmt-cellplots.sh  the cell plot files of export 2 as pages of bar charts\n"
    "  gmt-average.sh    the regional average as a bar chart\n"
    "  gmt-area.sh       the drought area by year, its events shaded\n"
    "\n"
    "More in README.md, in the sources and installed in share/doc/gridharvest beside the\n"
    "bin folder.\n";

// The command words, each run by the companion program gridharvest-WORD.
constexpr std::string_view COMMANDS[] = {"extract", "import", "export", "stats", "view"};

// Status when the companion a command calls for is not installed, as for an unknown argument,
// and when it is there but cannot be run, as a shell reports it.
constexpr int COMPANION_MISSING = 2;
constexpr int COMPANION_NOT_RUNNABLE = 126;

void writeOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void writeError(const std::string& message) { std::fputs(message.c_str(), stderr); }

/// Replaces this process by the companion program gridharvest-WORD of the folder this program
/// was started from, with the arguments after the command word; returns only when it cannot,
/// with the exit status, after a line saying why. The folder comes from /proc/self/exe, not
/// from argv[0] or PATH: the companion is the one installed with this very program.
int runCompanion(std::string_view word, char** arguments) {
  std::string companion = "gridharvest-";
  companion.append(word);
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof self - 1) {
    writeError("gridharvest: cannot find the folder of this program to run " + companion + "\n");
    return COMPANION_MISSING;
  }
  std::string path(self, static_cast<std::size_t>(length));
  path.erase(path.rfind('/') + 1);
  path += companion;
  arguments[0] = path.data();  // the companion sees itself called by its own path
  std::fflush(nullptr);
  execv(path.c_str(), arguments);
  const int error = errno;
  if (error == ENOENT) {
    writeError("gridharvest: " + std::string(word) + ": the companion program " + companion +
               " is not installed beside this program (" + path + ")\n");
    return COMPANION_MISSING;
  }
  writeError("gridharvest: " + std::string(word) + ": cannot run " + path + ": " +
             std::strerror(error) + "\n");
  return COMPANION_NOT_RUNNABLE;
}

/// Acts on the command line: prints the help or the version, runs a companion, or refuses an
/// argument. Returns the exit status when the program ends here, nothing when it is to run the
/// dialogue.
std::optional<int> handleArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  for (std::string_view word : COMMANDS) {
    if (first == word) return runCompanion(word, argv + 1);
  }
  std::string_view refused = first;
  if (first == "-h" || first == "--help" || first == "--version") {
    if (argc == 2) {
      if (first != "--version") {
        writeOut(HELP_TEXT);
      } else {
        writeOut("gridharvest " GRIDHARVEST_VERSION "\n");
      }
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    refused = argv[2];
  }
  std::string message = "gridharvest: unknown argument '";
  message.append(refused);
  message += "' (try --help)\n";
  writeError(message);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace gridharvest;
  if (std::optional<int> status = handleArguments(argc, argv)) return *status;
  ExitStatus exitStatus = ExitStatus::Normal;
  RunEnd end{};
  bool ended = false;
  try {
    WorkingTablesPtr tables = createWorkingTables();
    Console console = openConsole();
    try {
      runExtraction(*tables, console);
    } catch (...) {
      // Records held back on a pipe or file go out before any report, in the order written.
      // They were all written before the end came, so a failure to write them is the failure
      // met first: it replaces the end in flight.
      console.output.flush();
      throw;
    }
    console.output.flush();
  } catch (const RunEnd& runEnd) {
    end = runEnd;
    ended = true;
  } catch (const std::bad_alloc&) {
    // Memory the system refused, for the tables or anywhere in the run, ends it like a failed
    // file operation: a system error report and exit status 255, never an abort.
    end = memoryExhausted();
    ended = true;
  }
  // Every file of the run was closed as its step returned or as the end left the step.
  if (ended) {
    exitStatus = end.exitStatus;
    if (end.hasReport) {
      std::string text = reportText(end);
      ssize_t ignored = write(STDERR_FILENO, text.data(), text.size());
      (void)ignored;
    }
  }
  return static_cast<int>(exitStatus);
}
