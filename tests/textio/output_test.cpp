// Writing records: layout operations, list-style records, writing into a text, and the rules of
// output files (created, cut after the data written, untouched when never written).
#include "textio/output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tables/tables.h"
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

class OutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = fs::temp_directory_path() /
                 ("gridharvest_output_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(directory_);
  }
  void TearDown() override { fs::remove_all(directory_); }
  std::string path(const char* name) const { return (directory_ / name).string(); }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void create(const std::string& file, const std::string& text) {
    std::ofstream(file, std::ios::binary) << text;
  }
  fs::path directory_;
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

TEST_F(OutputFileTest, FailuresEndTheRunWithTheSystemReport) {
  try {
    TextOutput::openFile(path("missing/dir/file.txt"));
    ADD_FAILURE() << "opening in a missing folder must fail";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.exitStatus, 255);
    EXPECT_EQ(end.kind, ReportKind::SystemError);
    EXPECT_EQ(end.systemError, ENOENT);
    EXPECT_EQ(end.operation, Operation::Open);
    EXPECT_EQ(reportText(end).substr(0, 43), "? System Error:\n? No such file or directory");
  }
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  fs::create_symlink("/dev/full", path("full.txt"));
  TextOutput out = TextOutput::openFile(path("full.txt"));
  out.text("data").newRecord();
  try {
    out.close();
    ADD_FAILURE() << "writing to a full device must fail";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.systemError, ENOSPC);
    EXPECT_EQ(end.operation, Operation::Write);
  }
}

}  // namespace
}  // namespace gridharvest
