// The exclusive creation of export files that keeps existing entries, and the batched writer
// over it.
#include "exports/names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testing/console.h"
#include "testing/files.h"
#include "testing/scratch.h"
#include "textio/output.h"
#include "textio/report.h"

namespace gridharvest {
namespace {

using namespace testing;

using NewFiles = ScratchDirectoryTest;

TEST_F(NewFiles, AnyEntryOfTheNameIsLeftAsItIsAbsentNamesAreCreated) {
  writeWholeFile("target", "kept\n");
  writeWholeFile("1850.xyz", "old");
  ASSERT_EQ(mkdir("1851.xyz", 0755), 0);
  ASSERT_EQ(symlink("nowhere/target", "1852.xyz"), 0);  // points nowhere
  ASSERT_EQ(symlink("target", "1853.xyz"), 0);          // points at a file
  for (const char* name : {"1850.xyz", "1851.xyz", "1852.xyz", "1853.xyz"}) {
    EXPECT_FALSE(writeNewFile(name, "new\n")) << name;
  }
  EXPECT_EQ(readWholeFile("1850.xyz"), "old");
  EXPECT_EQ(readWholeFile("target"), "kept\n");
  EXPECT_FALSE(exists("nowhere"));
  EXPECT_TRUE(writeNewFile("1854.xyz", "new\n"));
  EXPECT_EQ(readWholeFile("1854.xyz"), "new\n");
  EXPECT_TRUE(writeNewFile("1855.xyz", ""));
  EXPECT_EQ(listing(), "1850.xyz 1851.xyz 1852.xyz 1853.xyz 1854.xyz 1855.xyz target");
}

TEST_F(NewFiles, AFileThatCannotBeCreatedEndsTheRunWithItsOpenReport) {
  RunEnd end = runEndOf([] { writeNewFile("no-folder/1850.xyz", "new\n"); });
  EXPECT_EQ(end.kind, ReportKind::SystemError);
  EXPECT_EQ(end.operation, Operation::Open);
  EXPECT_EQ(end.systemError, ENOENT);
  EXPECT_EQ(end.subject, "no-folder/1850.xyz");
}

// Runs writeNewFiles over files "0.xyz" to "<count - 1>.xyz", each holding its number and a line
// feed; `duringRender` runs first in each render. `listed` takes the names listed, in order.
void writeNumberedFiles(std::size_t count, const std::function<void(std::size_t)>& duringRender,
                        std::vector<std::string>& listed) {
  NameText current;
  writeNewFiles(
      count, 4, current,
      [](std::size_t i, NameText& name) { setName(name, std::to_string(i) + ".xyz"); },
      [&](std::size_t i, TextOutput& content) {
        duringRender(i);
        content.text(std::to_string(i)).newRecord();
      },
      [&](const NameText& name) { listed.emplace_back(trimmedName(name)); });
}

TEST_F(NewFiles, ALinkMadeAfterTheNameWasBuiltIsNotFollowed) {
  // The link appears while the file's content is made, after every earlier look at the folder:
  // only the creation itself can notice it.
  writeWholeFile("victim", "precious\n");
  std::vector<std::string> listed;
  writeNumberedFiles(
      6,
      [](std::size_t i) {
        if (i == 2 || i == 5) {
          ASSERT_EQ(symlink("victim", (std::to_string(i) + ".xyz").c_str()), 0);
        }
      },
      listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"0.xyz", "1.xyz", "3.xyz", "4.xyz"}));
  EXPECT_EQ(readWholeFile("victim"), "precious\n");
  EXPECT_EQ(readWholeFile("3.xyz"), "3\n");
  EXPECT_TRUE(std::filesystem::is_symlink("5.xyz"));
}

TEST_F(NewFiles, AFailureKeepsTheFilesBeforeItAndRemovesThoseAfterIt) {
  // Failing at file 5 of 40, whatever the batches and threads: files 0 to 4 are written and
  // listed, 5 is never created, and those written after it on other threads are removed again.
  std::vector<std::string> listed;
  RunEnd end = runEndOf([&] {
    writeNumberedFiles(
        40,
        [](std::size_t i) {
          if (i == 5) raiseSystemError(ENOSPC, Operation::Write, "5.xyz");
        },
        listed);
  });
  EXPECT_EQ(end.systemError, ENOSPC);
  EXPECT_EQ(end.subject, "5.xyz");
  EXPECT_EQ(listed, (std::vector<std::string>{"0.xyz", "1.xyz", "2.xyz", "3.xyz", "4.xyz"}));
  EXPECT_EQ(listing(), "0.xyz 1.xyz 2.xyz 3.xyz 4.xyz");
}

}  // namespace
}  // namespace gridharvest
