// gridharvest: extracts yearly series from a gridded tree-ring drought atlas through a guided
// console dialogue. Without arguments it runs the dialogue; the only arguments it knows are
// --help and --version, which print and exit. It reads no configuration.

#include <unistd.h>

#include <cstdio>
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
    "Usage: gridharvest [--help | --version]\n"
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
    "  --help     print this text and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "More in README.md, in the sources and installed in share/doc/gridharvest beside the\n"
    "bin folder. The companion scripts gmt-frames.sh and gmt-average.sh draw the exports with\n"
    "GMT; -h lists their options.\n";

void writeOut(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

/// Acts on the command line: prints the help or the version, or refuses an argument. Returns
/// the exit status when the program ends here, nothing when it is to run the dialogue.
std::optional<int> handleArguments(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  const std::string_view first = argv[1];
  std::string_view refused = first;
  if (first == "--help" || first == "--version") {
    if (argc == 2) {
      if (first == "--help") {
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
  std::fputs(message.c_str(), stderr);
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
