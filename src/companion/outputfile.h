/// The files a companion writes: each made under a temporary name beside its own and renamed
/// into place only when complete, never over an existing file without --force, and removed on
/// any failure, an interrupt included; or the standard output. Also CSV records (RFC 4180).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "companion/companion.h"
#include "textio/output.h"

namespace gridharvest::companion {

/// Refuses to write over `path`, which exists and was not to be replaced: one message for every
/// companion and every output.
[[noreturn]] void refuseExisting(const std::string& path);

/// Sets the interrupt handler that removes every temporary file and folder of the outputs, and
/// the outputs already in place of a commit refused half way, before the interrupt or a crash
/// ends the program (signals.h: interrupts ignored at the start stay ignored). Taken by the first
/// output at the latest; a companion calls it first so that a file-size limit of its standard
/// output is a failing write too.
void removeOutputsOnInterrupt();

/// Refuses `path` as an output, as OutputFile would, without making anything: when it is not a
/// regular file, or exists and `force` is off. The standard output passes. For a check before
/// the work of an output made after it.
void requireOutputAllowed(const std::string& path, bool force);

/// An output of a command line and what names it in a message ("-o", "--frame").
struct NamedOutput {
  std::string what;
  std::string path;
};

/// Refuses with the usage exit status, before any work, two `outputs` that would be one file:
/// the same path written two ways ("./s.nc" and "s.nc"), a link to the other or to where the
/// other would be, a second name (hard link) of it. The standard output is left out.
void requireDistinctOutputs(std::span<const NamedOutput> outputs, const CommandLine& line);

/// An output under construction. The file appears under its name only at commit(); until then
/// it is a temporary file beside it, which the destructor, a refusal and an interrupt remove.
class OutputFile {
 public:
  /// Refuses, before anything is written, a `path` that exists unless `force` is set. An empty
  /// path or "-" is the standard output, written as it comes.
  OutputFile(std::string path, bool force);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  /// Where the records go.
  TextOutput& out();
  /// The temporary file's path, for a library that writes the file itself (it is there, empty).
  const std::string& temporaryPath() const { return temporary_; }
  /// The name the output will have.
  const std::string& path() const { return path_; }
  /// Takes the blocks of `bytes` for the file before it is written, its size left as it is: a
  /// file system that allocates blocks only as it writes them out (ext4) must otherwise write
  /// out a file renamed over another at once, in the rename, which takes longer than the
  /// writing. Without the call, or the room, the file is written as it comes; the standard
  /// output is left alone.
  void reserve(int64_t bytes) const;
  /// Closes the output and renames it into place. Without force, a file that appeared under the
  /// name in the meantime is kept and refused.
  void commit();
  /// Commits `outputs` in their order as one: when one cannot be renamed into place, those
  /// already in place are removed with the temporary files (by the destructors, or an
  /// interrupt), so that none of them is left without the others.
  static void commitTogether(std::initializer_list<OutputFile*> outputs);
  static void commitTogether(std::span<OutputFile* const> outputs);

 private:
  // Writes out what the output holds and closes its file.
  void finish();
  // Renames the file into place; from then on a failure removes the file in place in the
  // temporary file's stead. Called with the interrupts held.
  void place();
  // The file stays where it is: neither the destructor nor an interrupt removes it.
  void keep();

  std::string path_;
  std::string temporary_;
  bool force_;
  int slot_ = -1;  // the interrupt handler's slot of what a failure removes
  std::optional<TextOutput> out_;
};

/// A folder of temporary files, TMPDIR/PREFIX.XXXXXX (TMPDIR default /tmp), removed with what
/// it holds by the destructor and by an interrupt.
class TemporaryFolder {
 public:
  /// Makes the folder; path() is empty when it cannot be made.
  explicit TemporaryFolder(std::string_view prefix);
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  ~TemporaryFolder();

  const std::string& path() const { return path_; }
  /// The process that writes into the folder (0: none): an interrupt ends it and waits for it
  /// before the folder goes. Its owner sets 0 before waiting for it itself.
  void setWriter(pid_t writer);
  /// Removes the folder and what it holds now.
  void remove();

 private:
  std::string path_;
  int slot_ = -1;
};

/// Line ending of a CSV record.
inline constexpr std::string_view CSV_RECORD_END = "\r\n";

/// One CSV record: fields separated by commas, ended by CRLF; numbers written by the text
/// record formatters, "." as the decimal point, an empty field for a value that is missing.
class CsvRecord {
 public:
  explicit CsvRecord(TextOutput& out) : out_(out) {}
  /// A text field, in double quotes when it holds a comma, a quote, CR or LF.
  CsvRecord& text(std::string_view value);
  CsvRecord& integer(int64_t value);
  /// A real with `decimals` decimals, rounded half away from zero (formatReal).
  CsvRecord& real(float value, int decimals);
  /// A real worked out in double, rounded on the double's exact value (formatReal's double form).
  CsvRecord& real(double value, int decimals);
  /// The shortest decimal that reads back to `value` (formatShortestReal).
  CsvRecord& shortest(float value);
  CsvRecord& empty();
  void end();

 private:
  char* field(std::size_t room);
  TextOutput& out_;
  bool first_ = true;
};

}  // namespace gridharvest::companion
