/// Writing records: the console and output files as buffered sinks, the fixed-width layout
/// operations (text, skips, fields, new records, prompt ending) and list-style records; writing
/// a layout into a fixed text is textfield.h's. Output files follow the file rules: created when
/// absent, written from the start and cut after the data written when present, untouched if
/// never written. Also the one write-all loop, for every writer of an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "textio/textfield.h"

namespace gridharvest {

/// A destination of records: the console (standard output), an output file, or memory (tests,
/// texts, and parts formatted apart before they are written in order). Records accumulate in a
/// buffer, which a memory sink grows instead of flushing. A console on a terminal is flushed at
/// every record end and prompt ending; any other console, and a file, when the buffer fills and
/// when flushed or closed: the console's owner flushes it before every read of an answer, every
/// shell command and the end of the run.
class TextOutput {
 public:
  /// Standard output: flushed at every record end when it is a terminal, else held back.
  static TextOutput console();
  /// A sink that keeps everything written in memory (see captured()).
  static TextOutput memory();
  /// Opens `name` for writing; the file is created when absent. An existing file is cut only
  /// when something is written to it. A failure ends the run with a system error report, which
  /// names the file `reportedAs` when given (a temporary file by the name it will take).
  static TextOutput openFile(std::string_view name, std::string_view reportedAs = {});

  TextOutput(TextOutput&& other) noexcept;
  /// Flushes this output and closes its file (as close() does, failures included) before it
  /// takes over `other`.
  TextOutput& operator=(TextOutput&& other);
  ~TextOutput();  // closes quietly: a file still open when the run ends keeps what was flushed

  /// Literal text, trailing blanks included.
  TextOutput& text(std::string_view literal);
  /// `count` blanks.
  TextOutput& skip(int count);
  /// Integer field (formatFixedInteger).
  TextOutput& integer(int32_t value, int width);
  /// Real field (formatFixedReal).
  TextOutput& real(float value, int width, int decimals);
  /// Text field of width `width`: right-aligned after blanks, or cut to its first characters.
  TextOutput& textField(std::string_view value, int width);
  /// Ends the current record with its line feed.
  TextOutput& newRecord();
  /// Leaves the record open and makes it visible now (the console's prompt ending).
  void promptEnd();

  /// Room for `count` characters at the end of the buffer; the caller writes them and then
  /// calls commit with the end of what it wrote.
  char* reserve(std::size_t count);
  void commit(char* end);

  /// Writes out everything buffered.
  void flush();
  /// Flushes and closes a file; a failure ends the run with a system error report.
  void close();
  bool isOpen() const;
  /// Everything written to a memory sink so far; valid until the next write or clear().
  std::string_view captured() const;
  /// Empties a memory sink and keeps its room for what is written next.
  void clear();

 private:
  TextOutput(int descriptor, std::string name, bool flushEachRecord);
  void writeOut(const char* data, std::size_t size);
  // Moves every member of `other` here; `other` is left closed and empty.
  void takeOver(TextOutput& other) noexcept;
  // Writes out the buffer: the console is flushed, a file flushed and closed.
  void finish();

  int descriptor_ = -1;  // -1: memory sink or closed file
  bool isMemory_ = false;
  bool flushEachRecord_ = false;
  bool cutPending_ = false;  // an existing file is cut before its first write
  std::string name_;
  std::unique_ptr<char[]> buffer_;
  std::size_t fullSize_ = 0;  // a buffer this full is written out (a memory sink's grows on)
  std::size_t capacity_ = 0;
  std::size_t used_ = 0;
};

/// Writes all of `text` to the open file `descriptor`: write after write until every byte is
/// out, each write interrupted by a signal made again. Returns 0, or the errno of the write that
/// failed (what was written before it stays written).
int writeAll(int descriptor, std::string_view text);

/// One list-style record: begins with one blank; integers and reals follow two blanks (one blank
/// and the minus sign when negative); a text item follows one blank after a number and nothing
/// otherwise. end() writes the line feed; a record without items is a single blank.
class ListRecord {
 public:
  explicit ListRecord(TextOutput& output);
  ListRecord& integer(int32_t value);
  ListRecord& real(float value);
  /// The reals one after the other, as real() would write them.
  ListRecord& reals(std::span<const float> values);
  ListRecord& text(std::string_view value);
  void end();

 private:
  TextOutput& output_;
  bool afterNumber_ = false;
};

}  // namespace gridharvest
