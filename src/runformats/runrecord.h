/// The run record Gridharvest.json: what a scripted run was asked and what it found (its inputs,
/// atlas, selection, years, anomalies and counts, the program, date and command line), written
/// beside the run's files so that the companions can take a run's settings from it. Its layout,
/// its writer and its reader live here; the dialogue writes none, and the record says nothing
/// the run's other files hold.
///
/// Layout (JSON, RFC 8259, UTF-8; keys in this order, counts and years as integers):
///   {"format": "gridharvest run record", "version": 1,
///    "program": "gridharvest-extract", "program_version": "1.0.0",
///    "date": "2027-01-04T22:20:00Z", "command_line": ["--grid", "grid.txt", ...],
///    "inputs": [{"role": "grid", "path": "grid.txt", "bytes": 6600}, ...],
///    "atlas": "NADA",
///    "selection": {"mode": "region", "region": "-106/-104/39/41", "every": 0}
///              or {"mode": "sites", "sites": "sites.txt", "every": 0},
///    "years": {"first": 1990, "last": 2005},
///    "anomalies": null or {"first": 1901, "last": 1980},
///    "counts": {"cells_found": 1, "fewer_than_2_values": 0, "no_spread": 0}}
/// An input's "role" is grid, reconstruction or sites. Readers ignore keys they do not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gridharvest {

/// The record's file name, beside Gridharvest.out.
inline constexpr std::string_view RUN_RECORD_NAME = "Gridharvest.json";

/// One input file of the run.
struct RunRecordInput {
  std::string role;  // grid, reconstruction or sites
  std::string path;  // as the command line named it
  int64_t bytes = 0;
};

/// An inclusive range of years.
struct RunRecordYears {
  int64_t first = 0;
  int64_t last = 0;
};

/// Everything the record holds.
struct RunRecord {
  std::string program;
  std::string programVersion;
  std::string date;  // UTC, ISO 8601
  std::vector<std::string> commandLine;
  std::vector<RunRecordInput> inputs;
  std::string atlas;
  std::string mode;    // region or sites
  std::string region;  // W/E/S/N as given, for the region mode
  std::string sites;   // the site file, for the sites mode
  int64_t every = 0;
  RunRecordYears years;
  std::optional<RunRecordYears> anomalies;
  int64_t cellsFound = 0;
  int64_t cellsTooFew = 0;    // fewer than 2 values in the anomaly period: values kept
  int64_t cellsNoSpread = 0;  // all values equal in the period: values kept
};

/// The record as JSON text, one line per top-level key, ending in a line feed.
std::string runRecordText(const RunRecord& record);

/// `text` as a JSON string, in quotes: quote, backslash and control characters escaped, the
/// rest (UTF-8 included) as it is.
std::string jsonString(std::string_view text);

/// Reads a record; nothing, with `error` saying what and where, for text that is no JSON or no
/// run record of this layout.
std::optional<RunRecord> readRunRecord(std::string_view text, std::string& error);

}  // namespace gridharvest
