/// The statistics files of a run folder that the page shows, recognised by their header
/// record: a drought area fraction by year, drought events, and composites. Read as CSV
/// (RFC 4180) with a reader of its own; a recognised file that is damaged is refused naming
/// the file and the line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridharvest::view {

/// The fields of one CSV record after another. Quoted fields may hold commas, doubled quotes
/// and line ends; records end with CRLF or LF.
class CsvReader {
 public:
  explicit CsvReader(std::string_view text) : text_(text) {}
  /// Reads the next record into `fields`; false at the end of the text. A quote left open or
  /// text after a closing quote is refused naming `path` and the record's line.
  bool next(std::vector<std::string>& fields, const std::string& path);
  /// Line where the record read last began.
  int64_t line() const { return recordLine_; }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
  int64_t lineNumber_ = 1;
  int64_t recordLine_ = 0;
};

/// An area fraction file: the fraction of cells below the threshold by year (NaN if empty).
struct AreaSeries {
  std::string name;
  std::vector<int32_t> years;
  std::vector<double> fractions;
};

/// A drought event: its first and last year and its peak year.
struct DroughtEvent {
  int32_t start;
  int32_t end;
  int32_t peakYear;
};

/// A composite: a mean by cell and, when given, its p-value and Benjamini-Hochberg q (NaN where
/// empty).
struct Composite {
  std::string name;
  std::vector<double> longitudes;
  std::vector<double> latitudes;
  std::vector<double> means;
  std::vector<double> pValues;  // empty when the file has no p column
  std::vector<double> qValues;  // empty when the file has no q column
  std::vector<int64_t> lines;   // where each cell's record begins
};

struct StatsFiles {
  std::vector<AreaSeries> areas;
  std::vector<std::pair<std::string, std::vector<DroughtEvent>>> events;
  std::vector<Composite> composites;
  std::vector<std::string> read;  // the files read, by name
};

/// Reads the recognised CSV files (name ending .csv) of `folder`, in name order; others are
/// passed over.
StatsFiles readStatsFiles(const std::string& folder);

/// Whether a file's first `line` (without its line feed) is a header recognised: what decides
/// whether a file is read past it. A line that is no whole CSV record is none.
bool recognisedHeader(std::string_view line, const std::string& path);

/// Reads one file's `text` into `stats` when its header is recognised; true if it was.
bool readStatsText(std::string_view text, const std::string& path, const std::string& name,
                   StatsFiles& stats);

}  // namespace gridharvest::view
