/// Reading records: the console and input files as sources of lines. Every line comes without
/// its line feed, with every carriage return dropped and every TAB expanded to blanks up to the
/// next 8-column stop; a last line without a line feed is still a line. Lines of files and of
/// the console are bounded only against input without end (MAX_LINE_LENGTH). Readers of the
/// record rules (list-style, fixed-width, text-line) work on these lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapping.h"

namespace gridharvest {

/// The longest line read from a file or the console, line feed not counted: 64 MiB. The longest
/// records of this system are a few hundred kilobytes (extract table rows of 12000 values,
/// reconstruction records of 21000 fields); a longer line is no record but a file without line
/// feeds, such as /dev/zero, whose line would otherwise take all memory.
inline constexpr std::size_t MAX_LINE_LENGTH = std::size_t{64} << 20;

/// The lines of a text in memory, one at a time, each without its line feed and otherwise as it
/// stands (normaliseLine does the rest): the one way text is cut into lines, for the reader of
/// the files and for scanners of text held whole. A last line without a line feed is a line;
/// an empty text holds none.
class LineSplitter {
 public:
  explicit LineSplitter(std::string_view text) : rest_(text) {}

  /// The next line that a line feed ends; false when no line feed is left, rest() then holding
  /// a last line without one, or nothing.
  bool nextEnded(std::string_view& line) {
    const void* feed = std::memchr(rest_.data(), '\n', rest_.size());
    if (feed == nullptr) return false;
    const auto length = static_cast<std::size_t>(static_cast<const char*>(feed) - rest_.data());
    line = rest_.substr(0, length);
    rest_.remove_prefix(length + 1);
    return true;
  }
  /// The next line, a last one without a line feed too; false at the end of the text.
  bool next(std::string_view& line) {
    if (nextEnded(line)) return true;
    if (rest_.empty()) return false;
    line = rest_;
    rest_.remove_prefix(rest_.size());
    return true;
  }
  /// The text after the lines handed out.
  std::string_view rest() const { return rest_; }

 private:
  std::string_view rest_;
};

/// A source of input lines: standard input, a file opened for reading, or a text held in memory.
/// Files are read in large blocks and lines are cut out of the block in place; the console is
/// read with whatever one read() returns, so that a typed line is answered at once.
class TextInput {
 public:
  /// Standard input; reports about it name the console.
  static TextInput console();
  /// Opens an existing file for reading only; a failure ends the run with a system error report.
  /// Trailing blanks of `name` (the padding of a name field) are not part of the name.
  static TextInput openFile(std::string_view name);
  /// A file already open for reading as `descriptor`, taken over (closed with the input), read
  /// from its current offset on; reports name it `name`.
  static TextInput ofDescriptor(int descriptor, std::string name);
  /// Lines from `text`, as a file named `name`, or as the console when `name` is empty.
  static TextInput fromText(std::string_view text, std::string_view name = "");

  TextInput(TextInput&& other) noexcept;
  TextInput& operator=(TextInput&& other) noexcept;
  ~TextInput();  // closes a file quietly

  /// The next line; false at the end of the input. The view stays valid until the next call.
  /// A failing read ends the run with a system error report. A line of a file or the console
  /// longer than MAX_LINE_LENGTH is unreadable: it ends the run with the report for an
  /// unreadable record (unreadable console input for the console), which a reader that reports
  /// unreadable lines itself may catch around this call.
  bool nextLine(std::string_view& line);
  /// The next run of whole lines as they are in the input: at least `bytes` bytes where the
  /// input holds that many more, each line with its line feed except a last line without one,
  /// carriage returns and TABs untouched (normaliseLine does the rest). False at the end of the
  /// input. When a read fails after whole lines have arrived, those lines come first and the
  /// failure ends the run at the next call, as it would line by line.
  /// A regular file's run is read by up to `readers` threads at once, each reading a piece of
  /// it; the lines are the same for every count of readers.
  bool nextLines(std::string_view& text, std::size_t bytes, int readers = 1);
  /// How many lines nextLine has handed out since the input was opened or rewound: the number
  /// of the line a reader works on, for messages that name it.
  int64_t lineNumber() const { return lineNumber_; }
  /// The size of a regular file when it was opened; nothing for the console, a pipe, a text.
  std::optional<std::size_t> fileSize() const {
    if (fileSize_ == UNKNOWN_SIZE) return std::nullopt;
    return fileSize_;
  }
  /// True when no line is left to read.
  bool exhausted() const { return (atEnd_ || descriptor_ < 0) && begin_ == end_; }
  /// Goes back to the first line.
  void rewind();

  /// The rest of the input from the next line on, whole and in place, for a reader that cuts
  /// it into lines itself: a text held in memory as it is, a regular file mapped to its end
  /// (what it holds now). False, with nothing changed, for the console, pipes and a file the
  /// system will not map. The bytes are as nextLines gives them (normaliseLine does the rest);
  /// the view stays valid until the input is closed, rewound or asked for its rest again.
  /// Nothing counts as read until resumeAt says where reading goes on.
  bool restInPlace(std::string_view& rest);
  /// Maps the pages of bytes [begin, end) of a file's rest now (restInPlace). False when the
  /// file has been cut below them since: reading them would end the process. True for a text.
  bool populateRest(std::size_t begin, std::size_t end) const;
  /// Gives back the pages of a file's rest before its byte `end`, which the reader is done
  /// with; they stay readable.
  void releaseRest(std::size_t end) const;
  /// Goes on from byte `offset` of the rest (the start of a line, or its end), `lines` lines
  /// having been read before it: the next line read is line `lines` + 1.
  void resumeAt(std::size_t offset, int64_t lines);
  /// Closes a file (never standard input); later reads find the end of the input.
  void close();

  bool isConsole() const { return name_.empty(); }
  /// The file name; empty for the console.
  const std::string& name() const { return name_; }

 private:
  static constexpr std::size_t UNKNOWN_SIZE = SIZE_MAX;

  // A buffer's storage: on the heap, or for a large one a mapping on large pages (see
  // allocateBuffer).
  struct Buffer {
    std::unique_ptr<char[]> heap;
    ZeroedMapping mapped;
    char* get() const { return heap ? heap.get() : static_cast<char*>(mapped.data()); }
  };
  static Buffer allocateBuffer(std::size_t bytes);

  TextInput(int descriptor, std::string name, std::size_t capacity);
  bool fill(int readers = 1);  // reads more of the file into the buffer; false at its end
  // fill's way for the run of a regular file: up to `readers` pieces of it read at once with
  // pread. False, with nothing read, when too little is left for two pieces.
  bool readInPieces(int readers);
  void release() noexcept;

  int descriptor_ = -1;          // -1: text held in memory, or closed
  bool ownsDescriptor_ = false;  // standard input is never closed here
  std::string name_;
  Buffer buffer_;
  std::size_t capacity_ = 0;
  std::size_t fileSize_ = UNKNOWN_SIZE;  // a regular file's size when opened
  std::size_t begin_ = 0;                // start of the unread part of the buffer
  std::size_t scanned_ = 0;              // [begin_, scanned_) is known to hold no line feed
  std::size_t end_ = 0;                  // end of the data in the buffer
  bool atEnd_ = false;                   // the file has no more data to read
  int64_t lineNumber_ = 0;               // lines handed out by nextLine
  FileMapping rest_;                     // a file's rest, mapped by restInPlace
  std::size_t restOrigin_ = 0;           // where the rest starts: in the file, or the buffer
  std::string expanded_;                 // a line after TAB expansion and CR removal
  std::exception_ptr pendingFailure_;    // a failed read held back behind whole lines
};

/// Cuts `text`, whole lines, into at most `parts` pieces of about equal size, each of whole
/// lines (every piece but the last ends with a line feed), none under `minimumBytes` unless
/// there is only one. The pieces follow one another and make up the whole text; an empty text
/// gives none.
std::vector<std::string_view> cutAtLines(std::string_view text, int parts,
                                         std::size_t minimumBytes = 0);

/// Expands TABs to 8-column stops and drops carriage returns; returns `line` itself when it
/// holds neither, else a view of `scratch`.
std::string_view normaliseLine(std::string_view line, std::string& scratch);

}  // namespace gridharvest
