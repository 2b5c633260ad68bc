// Writing records: layout operations, list-style records, writing into a text, the rules of
// output files (created, cut after the data written, untouched when never written), and the
// write-all loop.
#include "textio/output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "tables/tables.h"
#include "testing/console.h"
#include "testing/files.h"
#include "testing/scratch.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

namespace fs = std::filesystem;

std::string layout(void (*write)(TextOutput&)) {
  TextOutput out = TextOutput::memory();
  write(out);
  return std::string(out.captured());
}

TEST(FixedLayout, FieldsSkipsRecordsAndPrompts) {
  EXPECT_EQ(layout([](TextOutput& o) { o.newRecord().skip(1).text("ask :> ").promptEnd(); }),
            "\n ask :> ");
  EXPECT_EQ(layout([](TextOutput& o) { o.skip(1).text("n = ").integer(42, 5).newRecord(); }),
            " n =    42\n");
  EXPECT_EQ(layout([](TextOutput& o) { o.real(-1.234f, 9, 4).text("\t").real(40.0f, 9, 4); }),
            "  -1.2340\t  40.0000");
  EXPECT_EQ(layout([](TextOutput& o) { o.textField("abc", 5).textField("abcdef", 4); }),
            "  abcabcd");
  EXPECT_EQ(layout([](TextOutput& o) { o.integer(-12345, 5).integer(0, 5); }), "*****    0");
}

TEST(ListRecord, SpacingOfNumbersAndTexts) {
  struct Case {
    void (*write)(ListRecord&);
    const char* expected;
  };
  const Case cases[] = {
      {[](ListRecord& r) { r.integer(7); }, "   7\n"},
      {[](ListRecord& r) { r.integer(-7); }, "  -7\n"},
      {[](ListRecord&) {}, " \n"},
      {[](ListRecord& r) { r.text("lon  lat ").integer(1500).integer(1501); },
       " lon  lat   1500  1501\n"},
      {[](ListRecord& r) { r.real(-105.25f).real(35.75f).text("\tTRE\tSUM\tPDSI"); },
       "  -105.250  35.7500 \tTRE\tSUM\tPDSI\n"},
      {[](ListRecord& r) { r.text("NADA").text("\t").text("data"); }, " NADA\tdata\n"},
      {[](ListRecord& r) { r.real(-0.0f).real(0.0f); }, "  -0.000000  0.000000\n"},
      {[](ListRecord& r) { r.real(MISSING_VALUE).integer(0); }, "  -99.9990  0\n"},
      {[](ListRecord& r) { r.text("Hit Return to Quit"); }, " Hit Return to Quit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TextOutput out = TextOutput::memory();
    ListRecord record(out);
    c.write(record);
    record.end();
    EXPECT_EQ(out.captured(), c.expected);
  }
}

TEST(ListRecord, A45CharacterNameKeepsItsTrailingBlanks) {
  NameText name;
  setName(name, "NADA-105.25035.750.xyz");  // 22 characters
  TextOutput out = TextOutput::memory();
  ListRecord(out).text(std::string_view(name.data(), name.size())).text("\t").text("N").end();
  EXPECT_EQ(out.captured(), " NADA-105.25035.750.xyz" + std::string(23, ' ') + "\tN\n");
}

TEST(ListRecord, RecordsAreNeverBrokenHoweverLong) {
  TextOutput out = TextOutput::memory();
  ListRecord record(out);
  for (int i = 0; i < 30000; ++i) record.real(-1.234f);
  record.end();
  std::string_view text = out.captured();
  EXPECT_EQ(text.size(), 1 + 30000 * 9 + 1u);  // one blank and -1.23400 each
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(ListRecord, RealsWriteWhatRealAfterRealWrites) {
  // Signs, both forms, the carries into a new digit, the words and the missing value, run
  // through one call and through one call per value.
  const float values[] = {-105.25f,
                          35.75f,
                          0.0999996f,
                          -9.999996f,
                          999999.5f,
                          1.0e-7f,
                          -0.0f,
                          0.0f,
                          MISSING_VALUE,
                          -1.5e30f,
                          0.1f,
                          123456.7f,
                          -0.05f,
                          std::numeric_limits<float>::quiet_NaN(),
                          -std::numeric_limits<float>::infinity()};
  TextOutput one = TextOutput::memory();
  ListRecord byOne(one);
  for (float value : values) byOne.real(value);
  byOne.text("end").end();
  TextOutput all = TextOutput::memory();
  ListRecord(all).reals(values).text("end").end();
  EXPECT_EQ(all.captured(), one.captured());
  TextOutput none = TextOutput::memory();
  ListRecord(none).reals({}).text("end").end();
  EXPECT_EQ(none.captured(), " end\n");
}

TEST(MemorySink, KeepsEverythingInOnePieceAndClearKeepsNothing) {
  TextOutput out = TextOutput::memory();
  std::string expected;
  // Well beyond the first buffer, in pieces of every size up to the whole buffer and more.
  for (std::size_t size = 1; expected.size() < (std::size_t{5} << 20); size = size * 3 + 1) {
    const std::string piece(size % (std::size_t{3} << 20), static_cast<char>('a' + size % 26));
    out.text(piece);
    out.flush();  // a memory sink keeps what is flushed
    expected += piece;
  }
  EXPECT_EQ(out.captured(), expected);
  out.clear();
  EXPECT_EQ(out.captured(), "");
  out.text("again").newRecord();
  EXPECT_EQ(out.captured(), "again\n");
}

class OutputFileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return directory_ / name; }
  static std::string contents(const std::string& file) { return testing::readWholeFile(file); }
  static void create(const std::string& file, const std::string& text) {
    testing::writeWholeFile(file, text);
  }
  testing::TemporaryDirectory directory_;
};

TEST_F(OutputFileTest, IsCreatedWhenAbsent) {
  TextOutput out = TextOutput::openFile(path("new.txt"));
  out.text("one").newRecord();
  out.close();
  EXPECT_EQ(contents(path("new.txt")), "one\n");
}

TEST_F(OutputFileTest, ExistingFileIsCutAfterTheDataWritten) {
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "an old line of the earlier run\n";
  create(path("old.txt"), hundred);
  TextOutput out = TextOutput::openFile(path("old.txt"));
  for (int i = 1; i <= 3; ++i) ListRecord(out).integer(i).end();
  out.close();
  EXPECT_EQ(contents(path("old.txt")), "   1\n   2\n   3\n");
}

TEST_F(OutputFileTest, LargeTextsGoOutInOrderWithWhatIsBuffered) {
  // Texts beside the buffer's size are written straight out, after what the buffer holds.
  std::string expected;
  TextOutput out = TextOutput::openFile(path("large.txt"));
  for (const std::size_t size : {std::size_t{10}, std::size_t{700} << 10, std::size_t{3},
                                 std::size_t{3} << 20, std::size_t{1} << 20, std::size_t{17}}) {
    const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
    out.text(piece).newRecord();
    expected += piece + "\n";
  }
  out.close();
  EXPECT_EQ(contents(path("large.txt")), expected);
}

TEST_F(OutputFileTest, OpenedButNeverWrittenKeepsItsContent) {
  create(path("kept.txt"), "earlier content\n");
  TextOutput::openFile(path("kept.txt")).close();
  EXPECT_EQ(contents(path("kept.txt")), "earlier content\n");
}

TEST_F(OutputFileTest, LeavingAStepFlushesAndClosesTheFile) {
  {
    TextOutput out = TextOutput::openFile(path("left.txt"));
    out.text("written before the run ended").newRecord();
  }
  EXPECT_EQ(contents(path("left.txt")), "written before the run ended\n");
}

// Moving an output onto one that holds a file must not drop what was buffered for that file
// nor leak its descriptor: the move used to overwrite both.
TEST_F(OutputFileTest, MovingOntoAnOpenFileFlushesAndClosesItFirst) {
  const auto openDescriptors = [] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
  };
  const std::size_t before = openDescriptors();
  TextOutput out = TextOutput::openFile(path("first.txt"));
  out.text("kept in the buffer").newRecord();
  out = TextOutput::openFile(path("second.txt"));
  EXPECT_EQ(contents(path("first.txt")), "kept in the buffer\n");
  EXPECT_EQ(openDescriptors(), before + 1) << "the first file's descriptor is still open";
  out.text("second").newRecord();
  out = TextOutput::memory();
  EXPECT_EQ(contents(path("second.txt")), "second\n");
  EXPECT_EQ(openDescriptors(), before);
  out.text("in memory");
  EXPECT_EQ(out.captured(), "in memory");
}

TEST_F(OutputFileTest, FailuresEndTheRunWithTheSystemReport) {
  RunEnd end = testing::runEndOf([&] { TextOutput::openFile(path("missing/dir/file.txt")); });
  EXPECT_EQ(end.exitStatus, ExitStatus::Reported);
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.systemError, ENOENT);
  EXPECT_EQ(end.operation, Operation::Open);
  EXPECT_EQ(reportText(end),
            "? System Error:\n? No such file or directory\n? while opening file '" +
                path("missing/dir/file.txt") + "'\n");
  // An empty name is a file that cannot be opened, not the console.
  end = testing::runEndOf([] { TextOutput::openFile(""); });
  EXPECT_EQ(end.systemError, ENOENT);
  EXPECT_FALSE(end.aboutConsole);
  EXPECT_EQ(reportText(end),
            "? System Error:\n? No such file or directory\n? while opening file ''\n");

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", path("full.txt"));
  TextOutput out = TextOutput::openFile(path("full.txt"));
  out.text("data").newRecord();
  end = testing::runEndOf([&] { out.close(); });
  EXPECT_EQ(end.systemError, ENOSPC);
  EXPECT_EQ(end.operation, Operation::Write);
  EXPECT_FALSE(end.aboutConsole);
}

// The write-all loop: every byte out through a pipe that takes a part at a time, a write that a
// signal interrupts made again, and the errno of a write that fails.
TEST(WriteAll, WritesEverythingThroughInterruptionsAndReportsAFailure) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A handler without SA_RESTART: a write blocked on the full pipe returns EINTR.
  static std::atomic<int> signals{0};
  struct sigaction action {};
  struct sigaction before {};
  action.sa_handler = [](int) { ++signals; };
  ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
  // Several times the pipe's capacity, so that the writer waits for the reader again and again.
  const std::string text(std::size_t{1} << 20, 'x');
  std::string received;
  const pthread_t writer = pthread_self();
  std::thread reader([&] {
    char block[4096];
    for (int k = 0; k < 5; ++k) {
      // The writer is waiting on the full pipe by now: a signal interrupts its write.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(writer, SIGUSR1);
    }
    for (ssize_t count; (count = read(ends[0], block, sizeof block)) > 0;) {
      received.append(block, static_cast<std::size_t>(count));
    }
  });
  EXPECT_EQ(writeAll(ends[1], text), 0);
  close(ends[1]);
  reader.join();
  close(ends[0]);
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(received.size(), text.size());
  EXPECT_EQ(received, text);
  EXPECT_GE(signals.load(), 1);

  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  EXPECT_EQ(writeAll(-1, ""), 0) << "nothing to write needs no write";
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  EXPECT_EQ(writeAll(full, "data"), ENOSPC);
  close(full);
}

}  // namespace
}  // namespace gridharvest
