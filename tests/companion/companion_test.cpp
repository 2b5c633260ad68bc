// What the companion programs share: command lines, outputs through a temporary file, CSV
// records, and a run's files read back with messages that name the file and the line.
#include "companion/companion.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "companion/huffman.h"
#include "companion/outputfile.h"
#include "companion/runfiles.h"
#include "testing/files.h"
#include "testing/scratch.h"

namespace gridharvest::companion {
namespace {

using namespace gridharvest::testing;

// The refusal `step` raises.
template <typename Step>
Refusal refusalOf(Step step) {
  try {
    step();
  } catch (const Refusal& refusal) {
    return refusal;
  }
  // ADD_FAILURE does not stop the test, so an empty refusal is returned and the caller's own
  // checks still run.
  ADD_FAILURE() << "no refusal";
  return {};
}

// The arguments are taken strictly from front to back. Each call looks at the next one and takes
// it only if it matches, so the order of the calls below has to follow the array.
TEST(CommandLine, TakesOptionsValuesAndWords) {
  const char* arguments[] = {"composite", "1934,1950-1956", "--below=-3", "--test", "100",
                             "-o",        "out.csv",        "--force",    "-2.5"};
  CommandLine line(arguments, "usage: x");
  std::string value;
  EXPECT_TRUE(line.word(value));
  EXPECT_EQ(value, "composite");
  EXPECT_TRUE(line.word(value));
  // "--below=-3" is next here. The refused call must leave it in place, or the following line
  // would not find it.
  EXPECT_FALSE(line.option("--test", value));  // not the next argument
  // The value may be joined with "=", as here, or be the argument that follows, as with "--test"
  // and "-o" below. The joined form also lets a value begin with a dash.
  EXPECT_TRUE(line.option("--below", value));
  EXPECT_EQ(value, "-3");
  EXPECT_TRUE(line.option("--test", value));
  EXPECT_EQ(value, "100");
  EXPECT_TRUE(line.option("-o", value));
  EXPECT_EQ(value, "out.csv");
  // A flag has to match as a whole: "--force" is next and is not taken for the longer name.
  EXPECT_FALSE(line.flag("--forced"));
  EXPECT_TRUE(line.flag("--force"));
  EXPECT_TRUE(line.word(value));  // a negative number is a word
  EXPECT_EQ(value, "-2.5");
  EXPECT_TRUE(line.done());
}

// Misuse is told apart from other refusals by its exit status, and its message ends with the usage
// text given to the constructor.
TEST(CommandLine, MisuseIsAUsageRefusalNamingTheOption) {
  const char* missing[] = {"--below"};
  CommandLine line(missing, "usage: x");
  std::string value;
  Refusal refusal = refusalOf([&] { line.option("--below", value); });
  EXPECT_EQ(refusal.exitStatus, EXIT_USAGE);
  EXPECT_EQ(refusal.message, "--below needs a value\nusage: x");

  const char* unknown[] = {"--frobnicate"};
  CommandLine other(unknown, "usage: x");
  refusal = refusalOf([&] { other.refuseNext(); });
  EXPECT_EQ(refusal.message, "unknown option '--frobnicate'\nusage: x");

  // A null message marks a text that must be accepted. The refused ones include "nan" and "1e999",
  // so a caller is not handed a value that is not finite or does not fit.
  const struct {
    const char* text;
    const char* message;
  } numbers[] = {
      {"-2.0", nullptr},
      {"+1e1", nullptr},
      {"", "--below takes a number, not ''\nusage: x"},
      {"2x", "--below takes a number, not '2x'\nusage: x"},
      {"nan", "--below takes a number, not 'nan'\nusage: x"},
      {"1e999", "--below takes a number, not '1e999'\nusage: x"},
  };
  // `other` only supplies the usage text here; the number is passed in directly and not taken from
  // its arguments.
  for (const auto& c : numbers) {
    if (c.message == nullptr) {
      EXPECT_NO_THROW(numberOption("--below", c.text, other));
    } else {
      EXPECT_EQ(refusalOf([&] { numberOption("--below", c.text, other); }).message, c.message);
    }
  }
  // Both bounds belong to the range: 1000 is accepted as the upper one, while 0 lies just below
  // the lower. A fraction gets a message of its own instead of the range message.
  EXPECT_EQ(integerOption("--test", "1000", 1, 1000, other), 1000);
  EXPECT_EQ(refusalOf([&] { integerOption("--test", "0", 1, 1000, other); }).message,
            "--test takes a number from 1 to 1000, not '0'\nusage: x");
  EXPECT_EQ(refusalOf([&] { integerOption("--test", "1.5", 1, 1000, other); }).message,
            "--test takes a whole number, not '1.5'\nusage: x");
}

// readAll handles the shared options itself and leaves the rest to the reader passed in, which
// returns true when it took something. An argument neither of them takes is refused.
TEST(CommandLine, ReadAllAnswersHelpAndVersionTakesForceAndRefusesWhatNoOneTakes) {
  struct Case {
    std::vector<const char*> arguments;
    Asked asked;
    bool force;
    std::vector<std::string> words;  // what the program's own reader took
    const char* refusal;             // nullptr: none
  };
  // Reading stops at the first help or version request. "--bogus" after "--help" is therefore not
  // refused, but before it it is, and a "--force" already read stays set.
  const Case cases[] = {
      {{"a", "--force", "b"}, Asked::Work, true, {"a", "b"}, nullptr},
      {{"a", "--help", "--bogus"}, Asked::Help, false, {"a"}, nullptr},
      {{"-h"}, Asked::Help, false, {}, nullptr},
      {{"--force", "--version"}, Asked::Version, true, {}, nullptr},
      {{"a", "--bogus", "--help"}, Asked::Work, false, {}, "unknown option '--bogus'\nusage: x"},
      // After "--" every argument is a word, names of options included.
      {{"--", "--help", "-x", "--force"}, Asked::Work, false, {"--help", "-x", "--force"}, nullptr},
      {{"--", "a", "--"}, Asked::Work, false, {"a", "--"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    CommandLine line(c.arguments, "usage: x");
    bool force = false;
    std::vector<std::string> words;
    std::string word;
    // At the first "--" word() declines and endOfOptions() takes it. From then on word() accepts
    // everything, so in the row "--", "a", "--" the second "--" ends up among the words.
    auto own = [&] {
      if (line.word(word)) {
        words.push_back(word);
        return true;
      }
      return line.endOfOptions();
    };
    // A refused row ends here; its `asked`, `force` and `words` are not compared.
    if (c.refusal != nullptr) {
      const Refusal refusal = refusalOf([&] { line.readAll(force, own); });
      EXPECT_EQ(refusal.exitStatus, EXIT_USAGE);
      EXPECT_EQ(refusal.message, c.refusal);
      continue;
    }
    EXPECT_EQ(line.readAll(force, own), c.asked);
    EXPECT_EQ(force, c.force);
    EXPECT_EQ(words, c.words);
  }
}

// A refusal keeps the status it was raised with, while an exception of another type, here
// bad_alloc, becomes EXIT_REFUSED instead of leaving the program.
TEST(RunCompanion, RefusalsAndReportsBecomeOneMessageAndTheirStatus) {
  EXPECT_EQ(runCompanion("tool", [] { return 0; }), 0);
  EXPECT_EQ(runCompanion("tool", []() -> int { refuse("no", EXIT_USAGE); }), EXIT_USAGE);
  EXPECT_EQ(runCompanion("tool", []() -> int { throw std::bad_alloc(); }), EXIT_REFUSED);
}

using CompanionOutput = ScratchDirectoryTest;

// Each block ends the life of one OutputFile, so the checks after a block see the folder once the
// destructor has run. The blocks build on each other's files and must keep their order.
TEST_F(CompanionOutput, AppearsOnlyWhenCommittedAndNeverOverAFileWithoutForce) {
  {
    OutputFile output("out.csv", false);
    CsvRecord(output.out()).text("a").integer(-3).end();
    // The first eight characters are the output's name and a dot: the temporary file lies in the
    // same folder under a longer name, and "out.csv" itself does not exist yet.
    EXPECT_EQ(listing().substr(0, 8), "out.csv.");  // only the temporary file so far
    output.commit();
  }
  EXPECT_EQ(listing(), "out.csv");
  EXPECT_EQ(readWholeFile("out.csv"), "a,-3\r\n");

  // The refusal comes from the constructor, before anything has been written.
  Refusal refusal = refusalOf([] { OutputFile("out.csv", false); });
  EXPECT_EQ(refusal.message, "'out.csv' exists; it was kept (use --force to replace it)");
  {
    OutputFile output("out.csv", true);
    output.out().text("new");
    // A file that appears under the name while the output is made is kept without --force.
  }
  EXPECT_EQ(readWholeFile("out.csv"), "a,-3\r\n");  // not committed: nothing replaced
  {
    // The name is still free when the output is made, so the constructor accepts it. The file
    // written two lines further on has to be noticed by commit() instead.
    OutputFile output("other.csv", false);
    output.out().text("late");
    writeWholeFile("other.csv", "made meanwhile");
    EXPECT_EQ(refusalOf([&] { output.commit(); }).exitStatus, EXIT_REFUSED);
  }
  EXPECT_EQ(readWholeFile("other.csv"), "made meanwhile");
  {
    OutputFile output("out.csv", true);
    output.out().text("new");
    output.commit();
  }
  EXPECT_EQ(readWholeFile("out.csv"), "new");
  // The full listing also shows that neither the abandoned output nor the refused one left its
  // temporary file behind.
  EXPECT_EQ(listing(), "other.csv out.csv");
}

TEST_F(CompanionOutput, ForceReplacesOnlyRegularFilesNeverADeviceOrAFolder) {
  // Renamed over, /dev/null would become a plain file for every program on the machine.
  std::filesystem::create_directory("folder");
  // Both paths exist and force is given, so only the kind of file can be the reason for the
  // refusal.
  for (const char* path : {"/dev/null", "folder"}) {
    const Refusal refusal = refusalOf([&] { OutputFile(path, true); });
    EXPECT_EQ(refusal.message,
              quoted(path) + " is not a regular file; it was kept (an output replaces only files)");
  }
  // Looks at the device itself afterwards, since a refusal raised after a rename would have come
  // too late.
  struct stat device;
  ASSERT_EQ(::stat("/dev/null", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
  EXPECT_EQ(listing(), "folder");
}

TEST_F(CompanionOutput, AFolderThatCannotBeWrittenIsRefusedNamingTheOutput) {
  // The message has to name the path the user gave, not the temporary file that could not be
  // created.
  Refusal refusal = refusalOf([] { OutputFile("no/such/out.csv", false); });
  EXPECT_EQ(refusal.message, "cannot create 'no/such/out.csv': No such file or directory");
}

TEST_F(CompanionOutput, OutputsCommittedTogetherAppearAllOrNone) {
  struct Case {
    const char* name;
    const char* madeMeanwhile;  // a file that appears under one of the names before the commit
    const char* left;           // the listing afterwards
  };
  // The third row matters most: b.txt is refused although a.txt was free, and a.txt must not
  // remain as half a result.
  const Case cases[] = {
      {"nothing in the way", nullptr, "a.txt b.txt"},
      {"the first name taken", "a.txt", "a.txt"},
      {"the second name taken", "b.txt", "b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      OutputFile first("a.txt", false);
      OutputFile second("b.txt", false);
      first.out().text("first");
      second.out().text("second");
      if (c.madeMeanwhile != nullptr) {
        writeWholeFile(c.madeMeanwhile, "made meanwhile");
        EXPECT_EQ(refusalOf([&] {
                    OutputFile::commitTogether({&first, &second});
                  }).message,
                  quoted(c.madeMeanwhile) + " exists; it was kept (use --force to replace it)");
      } else {
        OutputFile::commitTogether({&first, &second});
      }
    }
    // Checked after the block, when both destructors have removed what was not committed; within
    // it the temporary files could still be listed.
    EXPECT_EQ(listing(), c.left);
    if (c.madeMeanwhile != nullptr) {
      EXPECT_EQ(readWholeFile(c.madeMeanwhile), "made meanwhile");
    } else {
      EXPECT_EQ(readWholeFile("a.txt"), "first");
      EXPECT_EQ(readWholeFile("b.txt"), "second");
    }
    // Clears both names for the next row; remove() only returns false for a name that does not
    // exist.
    for (const char* name : {"a.txt", "b.txt"}) std::filesystem::remove(name);
  }
}

// An interrupt that comes while outputs are committed together waits for the commit: it then
// removes nothing of a complete commit, and everything of one that was refused half way, the
// first file already in place included. The interrupt is made pending before the commit.
TEST_F(CompanionOutput, AnInterruptDuringACommitTogetherLeavesAllOrNone) {
  struct Case {
    bool secondNameTaken;
    const char* left;
  };
  for (const Case& c : {Case{false, "a.txt b.txt"}, Case{true, "b.txt"}}) {
    SCOPED_TRACE(c.secondNameTaken);
    // The signal ends the process that receives it, so the commit runs in a child and the parent
    // inspects the folder afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sigset_t terminate;
      sigemptyset(&terminate);
      sigaddset(&terminate, SIGTERM);
      {
        OutputFile first("a.txt", false);
        OutputFile second("b.txt", false);
        first.out().text("first");
        if (c.secondNameTaken) writeWholeFile("b.txt", "made meanwhile");
        ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
        ::raise(SIGTERM);
        // In the row with b.txt taken the refusal is expected. It is swallowed so that the child
        // goes on to unblock the signal while both outputs are still alive, before their
        // destructors could tidy up.
        try {
          OutputFile::commitTogether({&first, &second});
        } catch (const Refusal&) {
        }
        ::sigprocmask(SIG_UNBLOCK, &terminate, nullptr);  // the interrupt comes here
      }
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die of SIGTERM itself. Had the signal been lost or swallowed, the child would
    // reach _exit(3) and count as a normal exit.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(listing(), c.left);
    for (const char* name : {"a.txt", "b.txt"}) std::filesystem::remove(name);
  }
}

// Covers quoting, where only fields with a comma or a quote are wrapped and quotes inside are
// doubled, and the CRLF that ends each record.
TEST(CsvRecord, FieldsQuotedWhereNeededNumbersByTheFormatters) {
  TextOutput out = TextOutput::memory();
  CsvRecord(out).text("lon").text("a,b").text("say \"x\"").text("").end();
  // real() rounds to the decimals asked for, so -0.62749 with 3 gives -0.627. shortest() writes
  // 0.627, not the longer decimal expansion of the nearest float.
  CsvRecord(out).real(-0.62749f, 3).shortest(0.627f).empty().integer(1934).end();
  // Two empty fields leave just the comma between them.
  CsvRecord(out).empty().empty().end();
  EXPECT_EQ(out.captured(),
            "lon,\"a,b\",\"say \"\"x\"\"\",\r\n"
            "-0.627,0.627,,1934\r\n"
            ",\r\n");
}

using RunFiles = ScratchDirectoryTest;

TEST_F(RunFiles, ReadsTheTableAndTheAverageOfAFolder) {
  std::filesystem::create_directory("run");
  // The ncols of 4 includes lon and lat, which leaves two years. The -99.9990 in the first row is
  // the value that must read as absent.
  writeWholeFile("run/Gridharvest.out",
                 " nrows =      2\n ncols =      4\n lon  lat   1850  1851\n"
                 "  -105.000  40.0000  0.627000 -99.9990\n"
                 "  -104.500  40.0000 -6.800000E-02  1.50000\n");
  writeWholeFile("run/Gridharvest.ave",
                 "  -104.750  40.0000\n 1850\t    0.2795\n 1851\t    1.5000\n");
  const RunTable run("run");
  const ExtractTable& table = run.table();
  EXPECT_EQ(run.path(), "run/Gridharvest.out");
  EXPECT_EQ(table.rowCount, 2);
  EXPECT_EQ(table.yearCount, 2);
  EXPECT_EQ(table.years[1], 1851);
  EXPECT_EQ(table.longitudes[1], -104.5f);
  // value() and present() count rows and years from 1, unlike the vectors indexed from 0 above.
  // Row 2, year 1 is the -6.800000E-02 of the second line.
  EXPECT_EQ(table.value(2, 1), -0.068f);
  EXPECT_FALSE(run.present(1, 2));
  // The folder is given with a trailing slash here and without one above; both forms must find the
  // file.
  const RegionalAverage average = readRunAverage("run/");
  EXPECT_EQ(average.years, (std::vector<int32_t>{1850, 1851}));
  EXPECT_EQ(average.means[0], 0.2795f);
}

// Every row holds a different fault and the exact message for it, so a change of wording in the
// reader has to be made here as well.
TEST_F(RunFiles, AMissingOrDamagedFileIsRefusedNamingTheFileAndLine) {
  const struct {
    const char* table;
    const char* average;
    const char* message;
  } cases[] = {
      {nullptr, "", "cannot open 'Gridharvest.out': No such file or directory"},
      {" nrows =      x\n", "", "'Gridharvest.out' line 1: columns 9 to 15 hold no count"},
      {" nrows =      1\n ncols =      3\n lon lat 1850\n 1 2 x\n", "",
       "'Gridharvest.out' line 4: an item that is not a number"},
      {" nrows =      1\n ncols =      4\n lon lat 1850\n", "",
       "'Gridharvest.out' ends early, after 3 lines: it is not the whole file a run writes"},
      {" nrows =      3\n ncols =      3\n lon lat 1850\n 1 2 3\n", "",
       "'Gridharvest.out' ends early, after 4 lines: 1 row of the 3 its line 1 announces"},
      {" nrows =  12001\n ncols =      3\n", "",
       "'Gridharvest.out' holds more than 12000 rows, more than a run writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this the table of the row before would still be there, and a row with a null table
    // relies on the file being missing.
    clearDirectory();
    if (c.table != nullptr) writeWholeFile("Gridharvest.out", c.table);
    // The table is read twice: through runCompanion for the exit status, then directly for the
    // message, which runCompanion does not return.
    EXPECT_EQ(runCompanion("x",
                           [] {
                             RunTable run(".");
                             return 0;
                           }),
              EXIT_REFUSED);
    EXPECT_EQ(refusalOf([] { RunTable run("."); }).message, c.message);
  }
  // The third line has spaces where the TAB belongs. The empty folder name in the call below
  // stands for the current folder.
  writeWholeFile("Gridharvest.ave", " -100 40\n 1850\t    1.0000\n 1851  x\n");
  EXPECT_EQ(refusalOf([] { readRunAverage(""); }).message,
            "'Gridharvest.ave' line 3: not a year line (a year in 5 columns, a TAB, a mean in 10 "
            "columns)");
}

TEST(Huffman, LengthsAreOptimalWithinTheDepthAndCodesCanonical) {
  const struct {
    std::vector<uint32_t> frequencies;
    int longest;
    std::vector<uint8_t> lengths;
  } cases[] = {
      {{1, 1, 2, 4}, 15, {3, 3, 2, 1}},
      {{0, 5, 0}, 15, {1, 1, 0}},  // a lone symbol is given a partner
      {{10, 0, 10, 10, 10}, 15, {2, 0, 2, 2, 2}},
      // Fibonacci frequencies make the deepest code (7 bits); within 4 they are halved,
      // rounding up, to 1 1 1 2 3 4 7 11, whose optimal code is 4 bits deep.
      {{1, 1, 2, 3, 5, 8, 13, 21}, 4, {4, 4, 4, 4, 3, 3, 2, 2}},
  };
  for (const auto& c : cases) {
    // Filled with 99, which is no valid length here, so that an entry huffmanLengths leaves unset
    // shows up, unused symbols included.
    std::vector<uint8_t> lengths(c.frequencies.size(), 99);
    huffmanLengths(c.frequencies.data(), static_cast<int>(c.frequencies.size()), c.longest,
                   lengths.data());
    EXPECT_EQ(lengths, c.lengths);
    // The sum of 2 to the power of minus length is 1 exactly when the code is complete. Lengths 3
    // 3 2 1 give 1/8 + 1/8 + 1/4 + 1/2; a length of 0 marks an unused symbol and adds nothing.
    double kraft = 0;
    for (const uint8_t length : lengths) kraft += length > 0 ? std::ldexp(1.0, -length) : 0.0;
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
  // Lengths 2 1 3 3: symbol 1 is 0, symbol 0 is 10, symbols 2 and 3 are 110 and 111; written
  // least significant bit first, so reversed.
  const uint8_t lengths[] = {2, 1, 3, 3};
  uint16_t codes[4] = {};
  canonicalCodes(lengths, 4, codes);
  // Reversed within its length, 10 becomes 01, which is 1; 0 stays 0; 110 becomes 011, which is 3;
  // and 111 stays 7.
  EXPECT_EQ(std::vector<uint16_t>(codes, codes + 4), (std::vector<uint16_t>{1, 0, 3, 7}));
}

}  // namespace
}  // namespace gridharvest::companion
