// Input lines: the splitter of text in memory; line ends, carriage returns, TAB stops, the
// unterminated last line, long lines across the file's read blocks, the bound on a line's
// length, rewinding, closing, and the reports for open and read failures.
#include "textio/input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/console.h"
#include "testing/scratch.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

std::vector<std::string> allLines(TextInput& input) {
  std::vector<std::string> lines;
  std::string_view line;
  while (input.nextLine(line)) lines.emplace_back(line);
  return lines;
}

// A file holding `content` in a temporary folder, removed with it when the test ends.
class TempFile {
 public:
  explicit TempFile(const std::string& content) : path_(folder_ / "input.txt") {
    testing::writeWholeFile(path_, content);
  }
  const std::string& path() const { return path_; }

 private:
  testing::TemporaryDirectory folder_;
  std::string path_;
};

TEST(InputLines, LineEndsCarriageReturnsAndTabStops) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // clang-format off
  const Case cases[] = {
      {"",                  {}},
      {"\n",                {""}},
      {"a\nb",              {"a", "b"}},  // the last line has no line feed
      {"a\n\n",             {"a", ""}},
      {"a\r\nb\r\n",        {"a", "b"}},
      {"a\rb\r\n",          {"ab"}},  // a carriage return anywhere is dropped
      {"\r",                {""}},
      {"\t12\n",            {"        12"}},  // 12 in columns 9 and 10
      {"abcde\tx",          {"abcde   x"}},  // TAB in column 6 gives 3 blanks
      {"abcdefg\tx",        {"abcdefg x"}},
      {"abcdefgh\tx",       {"abcdefgh        x"}},
      {"a\t\tb",            {"a               b"}},
      {"ab\r\tc",           {"ab      c"}},  // columns are counted after dropping the CR
      {" 1500\t-1.234\r\n", {" 1500   -1.234"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    TextInput input = TextInput::fromText(c.text);
    EXPECT_EQ(allLines(input), c.lines);
    std::string_view line;
    EXPECT_FALSE(input.nextLine(line));  // the end stays the end
  }
}

// The splitter leaves a line as it stands; a line without a line feed is a line for next() and
// left as the rest by nextEnded().
TEST(LineSplitter, CutsAtLineFeedsOnlyAndKeepsTheLastLineWithoutOne) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
    std::size_t ended;  // lines that a line feed ends
  };
  // clang-format off
  const Case cases[] = {
      {"",             {},                0},
      {"\n",           {""},              1},
      {"\n\n",         {"", ""},          2},
      {"a",            {"a"},             0},
      {"a\nb",         {"a", "b"},        1},
      {"a\n\n",        {"a", ""},         2},
      {"a\r\nb\r\n",   {"a\r", "b\r"},    2},  // carriage returns stay
      {"\t1\r2\n 3",   {"\t1\r2", " 3"},   1},  // and TABs
      {"a\n\nb\n",     {"a", "", "b"},    3},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    LineSplitter all(c.text);
    std::vector<std::string> lines;
    for (std::string_view line; all.next(line);) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_TRUE(all.rest().empty());
    std::string_view line;
    EXPECT_FALSE(all.next(line));  // the end stays the end

    LineSplitter ended(c.text);
    std::size_t count = 0;
    while (ended.nextEnded(line)) ++count;
    EXPECT_EQ(count, c.ended);
    // What is left is the last line without a line feed, if there is one.
    const std::string rest = c.ended < c.lines.size() ? c.lines.back() : "";
    EXPECT_EQ(ended.rest(), rest);
  }
}

TEST(InputLines, NormaliseLineReturnsThePlainLineItself) {
  std::string scratch;
  const std::string_view plain = "  -1.234   0.500";
  EXPECT_EQ(normaliseLine(plain, scratch).data(), plain.data());
  EXPECT_EQ(normaliseLine("x\ty\r", scratch), "x       y");
}

// Lines of every length, some far longer than a read block, with TABs and CRs here and there,
// read from a file and compared with the same text cut up line by line in memory.
TEST(InputLines, FileBlocksCutNoLine) {
  std::mt19937 random(12345);
  std::string content;
  std::vector<std::string> expected;
  const std::size_t lengths[] = {0, 1, 7, 100, 4095, 70000, (1u << 20) - 3, 3u << 20, 5, 0};
  for (int round = 0; round < 3; ++round) {
    for (const std::size_t length : lengths) {
      std::string line(length, 'x');
      for (char& c : line) c = static_cast<char>('0' + random() % 10);
      if (length > 10 && round == 1) line[length / 2] = '\r';
      content += line;
      content += '\n';
      if (length > 10 && round == 1) line.erase(length / 2, 1);
      expected.push_back(line);
    }
  }
  content += "\tlast";  // no final line feed
  expected.push_back("        last");

  TempFile file(content);
  TextInput input = TextInput::openFile(file.path());
  EXPECT_EQ(input.name(), file.path());
  EXPECT_FALSE(input.isConsole());
  const std::vector<std::string> lines = allLines(input);
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
  }
}

TEST(InputLines, RewindStartsAgainAtTheFirstLine) {
  TempFile file("one\ntwo\nthree");
  TextInput fromFile = TextInput::openFile(file.path());
  TextInput fromText = TextInput::fromText("one\ntwo\nthree", "memory");
  for (TextInput* input : {&fromFile, &fromText}) {
    std::string_view line;
    ASSERT_TRUE(input->nextLine(line));
    ASSERT_TRUE(input->nextLine(line));
    EXPECT_EQ(line, "two");
    input->rewind();
    EXPECT_EQ(allLines(*input), (std::vector<std::string>{"one", "two", "three"}));
    input->rewind();
    ASSERT_TRUE(input->nextLine(line));
    EXPECT_EQ(line, "one");
  }
}

TEST(InputLines, MovedInputGoesOnWhereItStood) {
  TempFile file("one\ntwo\nthree\n");
  TextInput first = TextInput::openFile(file.path());
  std::string_view line;
  ASSERT_TRUE(first.nextLine(line));
  TextInput second = std::move(first);
  EXPECT_EQ(allLines(second), (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(allLines(first), std::vector<std::string>{});
}

TEST(InputLines, ClosedInputHasNoMoreLines) {
  TempFile file("one\ntwo\n");
  TextInput input = TextInput::openFile(file.path());
  input.close();
  std::string_view line;
  EXPECT_FALSE(input.nextLine(line));
  input.close();  // closing twice is harmless
}

TEST(InputLines, NameFieldPaddingIsNotPartOfTheName) {
  TempFile file("padded\n");
  TextInput input = TextInput::openFile(file.path() + "      ");
  EXPECT_EQ(input.name(), file.path());
  EXPECT_EQ(allLines(input), std::vector<std::string>{"padded"});
}

TEST(InputLines, FilesThatCannotBeOpenedEndTheRunWithAReportNamingTheFile) {
  struct Case {
    const char* name;
    const char* subject;
    const char* thirdLine;
  };
  // clang-format off
  const Case cases[] = {
      {"/tmp/gridharvest_no_such_dir/absent.txt", "/tmp/gridharvest_no_such_dir/absent.txt",
       "? while opening file '/tmp/gridharvest_no_such_dir/absent.txt'\n"},
      // An empty name, or one of blanks only, names no file, but the report still is about a
      // file: it used to say "from the console".
      {"",    "", "? while opening file ''\n"},
      {"   ", "", "? while opening file ''\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.name + "'");
    const RunEnd end = testing::runEndOf([&] { TextInput::openFile(c.name); });
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_EQ(end.kind, ReportKind::SystemError);
    EXPECT_EQ(end.systemError, ENOENT);
    EXPECT_EQ(end.operation, Operation::Open);
    EXPECT_EQ(end.subject, c.subject);
    EXPECT_FALSE(end.aboutConsole);
    EXPECT_EQ(reportText(end),
              std::string("? System Error:\n? No such file or directory\n") + c.thirdLine);
  }
}

TEST(InputLines, FailingReadEndsTheRunWithASystemErrorReport) {
  // A directory opens for reading, but reading it fails.
  TextInput input = TextInput::openFile("/tmp");
  std::string_view line;
  const RunEnd end = testing::runEndOf([&] { input.nextLine(line); });
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.systemError, EISDIR);
  EXPECT_EQ(end.operation, Operation::Read);
  EXPECT_EQ(end.subject, "/tmp");
  EXPECT_FALSE(end.aboutConsole);
}

// A file of `head`, then `zeros` NUL bytes, then `tail`. The zeros are a hole of the file, so a
// line of 64 MiB costs no disk.
std::string writeHoledFile(const testing::TemporaryDirectory& folder, const std::string& head,
                           std::size_t zeros, const std::string& tail) {
  const std::string path = folder / "holed.txt";
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(descriptor, 0);
  EXPECT_EQ(::write(descriptor, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  const auto tailAt = static_cast<off_t>(head.size() + zeros);
  EXPECT_EQ(::ftruncate(descriptor, tailAt), 0);
  EXPECT_EQ(::pwrite(descriptor, tail.data(), tail.size(), tailAt),
            static_cast<ssize_t>(tail.size()));
  ::close(descriptor);
  return path;
}

// Input without end: a file without line feeds, such as /dev/zero, used to grow the line buffer
// until memory ran out. A line of up to MAX_LINE_LENGTH characters is read whole; a longer one
// is an unreadable record, whether it ends in a line feed, at the end of the file, or never.
TEST(InputLines, LinesBeyondTheBoundAreUnreadableRecords) {
  constexpr std::size_t BOUND = MAX_LINE_LENGTH;
  struct Case {
    const char* what;
    std::string head;
    std::size_t zeros;
    std::string tail;
    std::vector<std::size_t> lengths;  // of the lines read before the end or the report
    bool unreadable;
  };
  const Case cases[] = {
      {"a line at the bound, then another", "", BOUND, "\nnext\n", {BOUND, 4}, false},
      {"a last line at the bound, without line feed", "a\n", BOUND - 1, "b", {1, BOUND}, false},
      {"a line at the bound, its CR dropped", "", BOUND - 1, "\r\n", {BOUND - 1}, false},
      {"a line beyond the bound with its line feed", "first\n", BOUND + 1, "\n", {5}, true},
      {"a last line beyond the bound", "", BOUND, "x", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TemporaryDirectory folder;
    const std::string path = writeHoledFile(folder, c.head, c.zeros, c.tail);
    TextInput input = TextInput::openFile(path);
    std::vector<std::size_t> lengths;
    std::string_view line;
    auto readAll = [&] {
      while (input.nextLine(line)) lengths.push_back(line.size());
    };
    if (!c.unreadable) {
      readAll();
      EXPECT_EQ(lengths, c.lengths);
      continue;
    }
    const RunEnd end = testing::runEndOf(readAll);
    EXPECT_EQ(lengths, c.lengths);
    EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
    EXPECT_EQ(end.kind, ReportKind::UnreadableRecord);
    EXPECT_EQ(end.subject, path);
    EXPECT_EQ(reportText(end),
              "? Run-time input/output error:\n"
              "? Illegal character in numeric input\n"
              "? while reading file '" +
                  path + "'\n");
  }
}

TEST(InputLines, AFileWithoutEndIsAnUnreadableRecord) {
  TextInput input = TextInput::openFile("/dev/zero");
  std::string_view line;
  const RunEnd end = testing::runEndOf([&] { input.nextLine(line); });
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_EQ(end.kind, ReportKind::UnreadableRecord);
  EXPECT_EQ(end.subject, "/dev/zero");
  EXPECT_FALSE(end.aboutConsole);
}

// A console line beyond the bound is unreadable console input: standard input is a file of
// MAX_LINE_LENGTH + 1 NUL bytes for the length of the test.
TEST(InputLines, AConsoleLineBeyondTheBoundIsUnreadableConsoleInput) {
  testing::TemporaryDirectory folder;
  const std::string path = writeHoledFile(folder, "", MAX_LINE_LENGTH + 1, "");
  const int file = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(savedInput, 0);
  ASSERT_EQ(::dup2(file, STDIN_FILENO), STDIN_FILENO);
  ::close(file);
  RunEnd end{};
  {
    TextInput console = TextInput::console();
    std::string_view line;
    end = testing::runEndOf([&] { console.nextLine(line); });
  }
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_EQ(end.kind, ReportKind::UnreadableConsole);
  EXPECT_TRUE(end.aboutConsole);
  EXPECT_EQ(reportText(end),
            "? Run-time input/output error:\n"
            "? Illegal character in numeric input\n"
            "? while reading from the console\n");
}

// Standard input replaced by a pipe for the length of a test.
class PipedConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    savedInput_ = ::dup(STDIN_FILENO);
    ASSERT_GE(savedInput_, 0);
    ASSERT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    ::close(ends[0]);
    writer_ = ends[1];
  }
  void TearDown() override {
    closeWriter();
    ::dup2(savedInput_, STDIN_FILENO);
    ::close(savedInput_);
  }
  void type(std::string_view text) {
    ASSERT_EQ(::write(writer_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriter() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

  int savedInput_ = -1;
  int writer_ = -1;
};

// A reader that waits to fill its buffer would sit on the first answer until the user typed
// more. The watchdog ends the input after a while, so such a fault fails instead of hanging.
TEST_F(PipedConsole, LineIsAnsweredWithoutWaitingForMoreInput) {
  TextInput console = TextInput::console();
  EXPECT_TRUE(console.isConsole());
  type("first answer\n");
  std::atomic<bool> watchdogFired = false;
  std::atomic<bool> done = false;
  std::thread watchdog([&] {
    for (int tick = 0; tick < 100 && !done; ++tick) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!done) {
      watchdogFired = true;
      closeWriter();
    }
  });
  std::string_view line;
  const bool got = console.nextLine(line);
  const bool waited = watchdogFired;
  done = true;
  watchdog.join();
  EXPECT_TRUE(got);
  EXPECT_FALSE(waited) << "the first line was held back until the input ended";
  EXPECT_EQ(line, "first answer");
  if (waited) return;
  type("second\r\n");
  ASSERT_TRUE(console.nextLine(line));
  EXPECT_EQ(line, "second");
  closeWriter();
  EXPECT_FALSE(console.nextLine(line));
}

}  // namespace
}  // namespace gridharvest

namespace gridharvest {
namespace {

// Runs of whole lines from a file: together they are the file, every run but the last ends with
// a line feed and holds at least the bytes asked for, a line longer than a run comes whole, and
// the header read line by line before them is not among them.
TEST(TextInputRuns, AreWholeLinesThatMakeUpTheFile) {
  testing::ScratchDirectory directory;
  const std::string body =
      " 1500   1.000\r\n\r\n   \n\t 1501   2.000\n" + std::string(300, '7') + "\n\n 1503   4.000";
  for (const std::string& text : {body, body + "\n", std::string("\n"), std::string("x")}) {
    testing::writeWholeFile("runs.txt", "header\n" + text);
    for (const std::size_t bytes :
         {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 20}) {
      SCOPED_TRACE(::testing::Message() << bytes << " bytes, " << text.size() << " of text");
      TextInput input = TextInput::openFile("runs.txt");
      std::string_view line;
      ASSERT_TRUE(input.nextLine(line));
      EXPECT_EQ(line, "header");
      std::string joined;
      std::string_view run;
      std::vector<std::string> runs;
      while (input.nextLines(run, bytes)) {
        ASSERT_FALSE(run.empty());
        runs.emplace_back(run);
        joined += run;
      }
      EXPECT_TRUE(input.exhausted());
      EXPECT_EQ(joined, text);
      for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        EXPECT_EQ(runs[k].back(), '\n') << k;
        EXPECT_GE(runs[k].size(), std::min(bytes, text.size())) << k;
      }
    }
  }
}

// Runs of megabytes are read by several threads at once, each reading a piece of the run; the
// runs are the same as one thread reads, also from a file that grew or shrank after it was
// opened (the pieces read what the file holds when they read it).
TEST(TextInputRuns, RunsReadInPiecesAreTheRunsReadWhole) {
  testing::ScratchDirectory directory;
  std::string text;
  for (int line = 0; text.size() < (std::size_t{12} << 20); ++line) {
    text += std::to_string(line) + std::string(static_cast<std::size_t>(line * 7919 % 3000), 'x') +
            "\n";
  }
  const std::string half = text.substr(0, text.rfind('\n', text.size() / 2) + 1);
  const std::string more = text + half;
  struct Case {
    const char* change;
    std::string later;  // what the file holds once opened; empty: unchanged
  };
  for (const Case& change : {Case{"unchanged", ""}, Case{"shrank", half}, Case{"grew", more}}) {
    std::vector<std::vector<std::string>> runsOf;
    for (const int readers : {1, 2, 3}) {
      SCOPED_TRACE(::testing::Message() << change.change << ", " << readers << " readers");
      testing::writeWholeFile("pieces.txt", "header\n" + text);
      TextInput input = TextInput::openFile("pieces.txt");
      if (!change.later.empty()) testing::writeWholeFile("pieces.txt", "header\n" + change.later);
      std::string_view line;
      ASSERT_TRUE(input.nextLine(line));
      std::vector<std::string> runs;
      std::string joined;
      std::string_view run;
      while (input.nextLines(run, std::size_t{4} << 20, readers)) {
        runs.emplace_back(run);
        joined += run;
      }
      EXPECT_TRUE(input.exhausted());
      EXPECT_EQ(joined, change.later.empty() ? text : change.later);
      runsOf.push_back(std::move(runs));
    }
    for (std::size_t k = 1; k < runsOf.size(); ++k) EXPECT_TRUE(runsOf[k] == runsOf[0]) << k;
  }
}

// A file that grows after it was opened is read to its new end: the buffer sized by the file's
// size at the opening grows as the lines need.
TEST(TextInputRuns, AFileThatGrowsAfterItsOpeningIsReadWhole) {
  testing::ScratchDirectory directory;
  testing::writeWholeFile("growing.txt", "header\n 1500   1.000\n");
  TextInput input = TextInput::openFile("growing.txt");
  std::string more;
  for (int line = 0; line < 40; ++line)
    more += std::string(1000, static_cast<char>('a' + line % 26)) + "\n";
  testing::writeWholeFile("growing.txt", "header\n 1500   1.000\n" + more);
  std::string_view line;
  ASSERT_TRUE(input.nextLine(line));
  std::string joined;
  std::string_view run;
  while (input.nextLines(run, std::size_t{1} << 20)) joined += run;
  EXPECT_EQ(joined, " 1500   1.000\n" + more);
}

}  // namespace
}  // namespace gridharvest
