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
  // The refusal is caught by reference and returned as a copy, so a caller can check its message
  // and its exit status after the throw has ended. An exception of another type is not caught here
  // and reaches the test framework.
  try {
    step();
  } catch (const Refusal& refusal) {
    return refusal;
  }
  // Records a failure without ending the test. The default-made refusal returned next lets the
  // caller's comparison run and, where a message is expected, fail as well.
  ADD_FAILURE() << "no refusal";
  return {};
}

// One line is read from left to right, each call looking at the argument that comes next. A call
// that does not match returns false and takes nothing, so the order of the calls here follows the
// order of the array.
TEST(CommandLine, TakesOptionsByShortAndLongNameValuesAndWords) {
  const char* arguments[] = {"composite", "1934,1950/1956", "--below=-3", "--test", "100",
                             "-f",        "out.xyz",        "--weighted", "-2.5"};
  // The array begins with the first real argument, not with a program name: "composite" is the
  // first word taken.
  CommandLine line(arguments, "usage: x");
  std::string value;
  EXPECT_TRUE(line.word(value));
  EXPECT_EQ(value, "composite");
  EXPECT_TRUE(line.word(value));
  EXPECT_FALSE(line.option("--test", value));  // not the next argument
  // Either name will do for one option. Here the long one comes with its value after "=", and the
  // value may itself begin with a minus sign.
  EXPECT_TRUE(line.option("-t", "--below", value));
  EXPECT_EQ(value, "-3");
  // The value is the next argument this time, so this one call takes two elements, "--test" and
  // "100".
  EXPECT_TRUE(line.option("--test", value));
  EXPECT_EQ(value, "100");
  EXPECT_FALSE(line.option("--frame", value));  // the short name is not taken without its own
  EXPECT_TRUE(line.option("-f", "--frame", value));
  EXPECT_EQ(value, "out.xyz");
  // "--weight" is a prefix of "--weighted", which is next in line. Names must match whole, and the
  // failed attempt must leave the argument for the call that follows.
  EXPECT_FALSE(line.flag("--weight"));
  EXPECT_TRUE(line.flag("--weighted"));
  EXPECT_TRUE(line.word(value));  // a negative number is a word
  EXPECT_EQ(value, "-2.5");
  // All nine elements have been taken by now, including those that served as values.
  EXPECT_TRUE(line.done());
}

// In a refusal for repetition, the name quoted is the one used the second time: "-t 1 --below=2"
// blames "--below", while "--below=1 -t 2" blames "-t". The two names count as one option.
TEST(CommandLine, MisuseIsAUsageRefusalNamingTheOption) {
  const struct {
    std::vector<const char*> arguments;
    const char* message;  // nullptr: every argument taken
  } cases[] = {
      {{"-t"}, "-t needs a value\nusage: x"},
      {{"--below"}, "--below needs a value\nusage: x"},
      {{"--frobnicate"}, "unknown option '--frobnicate'\nusage: x"},
      {{"-x"}, "unknown option '-x'\nusage: x"},
      {{"extra"}, "unexpected argument 'extra'\nusage: x"},
      {{"--below", "1", "--below", "2"}, "option '--below' given twice\nusage: x"},
      {{"-t", "1", "--below=2"}, "option '--below' given twice\nusage: x"},
      {{"--below=1", "-t", "2"}, "option '-t' given twice\nusage: x"},
      {{"--weighted", "--weighted"}, "option '--weighted' given twice\nusage: x"},
      {{"-d", "a", "--dir", "b"}, "option '--dir' given twice\nusage: x"},
      {{"-o", "a", "-o", "b"}, "option '-o' given twice\nusage: x"},
      {{"--force", "--force"}, "option '--force' given twice\nusage: x"},
      // An option meant to repeat is declared so.
      {{"--select", "a=1", "--select=b=2", "--select", "c=3"}, nullptr},
      {{"-t", "1", "--select", "a=1", "--weighted", "-d", "a", "-o", "b", "--force"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments[0]);
    CommandLine line(c.arguments, "usage: x", TAKES_DIR | TAKES_OUTPUT | TAKES_FORCE);
    std::string value;
    // Stands for a program's own reader: it returns true when it took something at the current
    // position. The || stops at the first match, so a call takes at most one option, and false
    // leaves the argument to the shared options or to the refusal.
    auto own = [&] {
      return line.option("-t", "--below", value) || line.repeatedOption("--select", value) ||
             line.flag("--weighted");
    };
    if (c.message == nullptr) {
      EXPECT_EQ(line.readAll(own), Asked::Work);
    } else {
      const Refusal refusal = refusalOf([&] { line.readAll(own); });
      EXPECT_EQ(refusal.exitStatus, EXIT_USAGE);
      EXPECT_EQ(refusal.message, c.message);
    }
  }
}

// Text must be a finite number from its first character to its last. "2x" has a rest, "nan" is no
// usable value and "1e999" is too large for a double, yet a leading plus sign and an exponent are
// fine.
TEST(CommandLine, NumbersAreReadWholeOrRefusedNamingTheOption) {
  const char* none[] = {"x"};
  // This line is not read from. It supplies the usage text that ends each refusal.
  CommandLine other(none, "usage: x");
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
  for (const auto& c : numbers) {
    if (c.message == nullptr) {
      EXPECT_NO_THROW(numberOption("--below", c.text, other));
    } else {
      EXPECT_EQ(refusalOf([&] { numberOption("--below", c.text, other); }).message, c.message);
    }
  }
  // Both limits belong to the range: 1000 passes, and 0, one below the lower limit, is refused
  // with the limits named. "1.5" lies inside them and gets the other message, because it is not
  // whole.
  EXPECT_EQ(integerOption("--test", "1000", 1, 1000, other), 1000);
  EXPECT_EQ(refusalOf([&] { integerOption("--test", "0", 1, 1000, other); }).message,
            "--test takes a number from 1 to 1000, not '0'\nusage: x");
  EXPECT_EQ(refusalOf([&] { integerOption("--test", "1.5", 1, 1000, other); }).message,
            "--test takes a whole number, not '1.5'\nusage: x");
}

TEST(CommandLine, ReadAllTakesTheSharedOptionsDeclaredAndRefusesWhatNoOneTakes) {
  struct Case {
    // Arguments are handled in order, which decides between help and a refusal: "a --help --bogus"
    // asks for help before the unknown option is met, while "a --bogus --help" is refused at the
    // second argument.
    std::vector<const char*> arguments;
    // The shared options this program declares, as bits joined with |. The same argument is taken
    // or unknown depending on them.
    unsigned takes;
    Asked asked;
    // What the shared options should leave behind: the folder, whether an output was given, the
    // output and force. The first member, written {} in the cases, is not compared below.
    SharedValues shared;
    std::vector<std::string> words;  // what the program's own reader took
    const char* refusal;             // nullptr: none
  };
  const unsigned all = TAKES_DIR | TAKES_OUTPUT | TAKES_FORCE;
  const Case cases[] = {
      {{"a", "--force", "b"}, all, Asked::Work, {{}, "", false, "", true}, {"a", "b"}, nullptr},
      {{"-d", "run", "-o", "-", "a"},
       all,
       Asked::Work,
       {{}, "run", true, "-", false},
       {"a"},
       nullptr},
      {{"--dir=run", "--output", "o.csv"},
       all,
       Asked::Work,
       {{}, "run", true, "o.csv", false},
       {},
       nullptr},
      {{"a", "--help", "--bogus"}, 0, Asked::Help, {}, {"a"}, nullptr},
      {{"-h"}, 0, Asked::Help, {}, {}, nullptr},
      {{"--force", "--version"}, all, Asked::Version, {{}, "", false, "", true}, {}, nullptr},
      {{"a", "--bogus", "--help"}, all, Asked::Work, {}, {}, "unknown option '--bogus'\nusage: x"},
      // A shared option the program did not declare is unknown to it.
      {{"-d", "run"}, TAKES_FORCE, Asked::Work, {}, {}, "unknown option '-d'\nusage: x"},
      {{"-o", "x"}, TAKES_DIR, Asked::Work, {}, {}, "unknown option '-o'\nusage: x"},
      {{"--force"}, TAKES_OUTPUT, Asked::Work, {}, {}, "unknown option '--force'\nusage: x"},
      // After "--" every argument is a word, names of options included.
      {{"--", "--help", "-d", "--force"},
       all,
       Asked::Work,
       {},
       {"--help", "-d", "--force"},
       nullptr},
      {{"--", "a", "--"}, all, Asked::Work, {}, {"a", "--"}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "" : c.arguments[0]);
    CommandLine line(c.arguments, "usage: x", c.takes);
    std::vector<std::string> words;
    std::string word;
    // Words are tried before the end-of-options mark, so word() must decline a "--" that still has
    // its special meaning. For "-- a --" the first is taken by endOfOptions(), and then "a" and
    // the second "--" are both words.
    auto own = [&] {
      if (line.word(word)) {
        words.push_back(word);
        return true;
      }
      return line.endOfOptions();
    };
    if (c.refusal != nullptr) {
      const Refusal refusal = refusalOf([&] { line.readAll(own); });
      EXPECT_EQ(refusal.exitStatus, EXIT_USAGE);
      EXPECT_EQ(refusal.message, c.refusal);
      continue;
    }
    // These values are checked even when help or a version was asked for: with "--force --version"
    // the force read before the stop is kept.
    EXPECT_EQ(line.readAll(own), c.asked);
    EXPECT_EQ(line.shared().folder, c.shared.folder);
    EXPECT_EQ(line.shared().outputGiven, c.shared.outputGiven);
    EXPECT_EQ(line.shared().output, c.shared.output);
    EXPECT_EQ(line.shared().force, c.shared.force);
    EXPECT_EQ(words, c.words);
  }
}

// The years come out ascending and without repeats, whatever the order or overlap of the items:
// "1950/1952,1951,1952/1953" gives 1950 to 1953 once each, and "2000,1990" is turned round. A
// fault in one item leaves no years at all, as "1934,1950-1956" shows.
TEST(YearList, ReadsYearsAndRangesOrNamesTheItemAtFault) {
  const struct {
    const char* text;
    std::vector<int32_t> years;
    YearsFault fault;
    // The piece between commas that is at fault, not the whole list. It is empty both when there
    // is no fault and when the piece itself is empty, as in "1950,,1960", so the fault has to be
    // looked at first.
    const char* item;
    // The range rewritten with a slash, filled for an old-style range and empty for the other
    // faults. The joining hyphen must be told from a minus sign: "-50--10" becomes "-50/-10".
    const char* written;
  } cases[] = {
      {"1934,1950/1953,1988", {1934, 1950, 1951, 1952, 1953, 1988}, YearsFault::None, "", ""},
      {"1500,2000", {1500, 2000}, YearsFault::None, "", ""},  // two years, not a range
      {"1950/1952,1951,1952/1953", {1950, 1951, 1952, 1953}, YearsFault::None, "", ""},
      {"1950/1950", {1950}, YearsFault::None, "", ""},
      {"-50,-10/-8", {-50, -10, -9, -8}, YearsFault::None, "", ""},
      {"-2/1", {-2, -1, 0, 1}, YearsFault::None, "", ""},
      {"2000,1990", {1990, 2000}, YearsFault::None, "", ""},
      {"999999999", {999999999}, YearsFault::None, "", ""},
      {"1950-1956", {}, YearsFault::OldRange, "1950-1956", "1950/1956"},
      {"1934,1950-1956", {}, YearsFault::OldRange, "1950-1956", "1950/1956"},
      {"-50--10", {}, YearsFault::OldRange, "-50--10", "-50/-10"},
      {"2000/1990", {}, YearsFault::Reversed, "2000/1990", ""},
      {"19x0", {}, YearsFault::NotYears, "19x0", ""},
      {"1950/", {}, YearsFault::NotYears, "1950/", ""},
      {"/1950", {}, YearsFault::NotYears, "/1950", ""},
      {"1/2/3", {}, YearsFault::NotYears, "1/2/3", ""},
      {"1e3", {}, YearsFault::NotYears, "1e3", ""},
      {"+5", {}, YearsFault::NotYears, "+5", ""},
      {"1950 ", {}, YearsFault::NotYears, "1950 ", ""},
      {"1950,-", {}, YearsFault::NotYears, "-", ""},
      {"1000000000", {}, YearsFault::NotYears, "1000000000", ""},  // ten digits
      {"1950,,1960", {}, YearsFault::NotYears, "", ""},
      {"", {}, YearsFault::NotYears, "", ""},
      {"1/999999999", {}, YearsFault::OutOfBounds, "1/999999999", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // This reader reports a bad list in its result instead of throwing, so one comparison serves
    // good and bad text alike.
    const YearList list = readYearList(c.text);
    EXPECT_EQ(list.years, c.years);
    EXPECT_EQ(list.fault, c.fault);
    EXPECT_EQ(list.item, c.item);
    EXPECT_EQ(list.written, c.written);
  }
}

// The same faults seen through yearListOption, which turns them into refusals. "0/99999999" would
// be 100000000 years, ten times the limit the message states.
TEST(YearList, RefusalsNameTheListAndGiveTheNewFormOfAnOldRange) {
  const char* none[] = {"x"};
  CommandLine line(none, "usage: x");
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"1950-1956", "'1950-1956' in YEARS: a range is written FIRST/LAST: 1950/1956\nusage: x"},
      {"1900,19x0", "'19x0' in YEARS: not a year or a range FIRST/LAST\nusage: x"},
      {"3/1", "'3/1' in YEARS: the first year comes after the last\nusage: x"},
      {"0/99999999", "YEARS names more than 10000000 years: '0/99999999'\nusage: x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusalOf([&] { yearListOption("YEARS", c.text, line); }).message, c.message);
  }
}

// A comma here is an old way to write a range, although in a year list "1500,2000" means two
// separate years. A range of one year, "1950/1950", is accepted.
TEST(YearRange, ReadsFirstSlashLastAndRefusesTheOldForms) {
  const char* none[] = {"x"};
  CommandLine line(none, "usage: x");
  const struct {
    const char* text;
    int64_t first;
    int64_t last;
    const char* message;  // nullptr: read
  } cases[] = {
      {"1500/2000", 1500, 2000, nullptr},
      {"-50/-10", -50, -10, nullptr},
      {"1950/1950", 1950, 1950, nullptr},
      {"-9999/99999", -9999, 99999, nullptr},
      {"1500,2000", 0, 0, "--years '1500,2000': a range is written FIRST/LAST: 1500/2000"},
      {"1500-2000", 0, 0, "--years '1500-2000': a range is written FIRST/LAST: 1500/2000"},
      {"-50,-10", 0, 0, "--years '-50,-10': a range is written FIRST/LAST: -50/-10"},
      {"2000/1500", 0, 0, "--years '2000/1500': the first year comes after the last"},
      {"1500", 0, 0, "--years takes FIRST/LAST, such as 1500/2000, not '1500'"},
      {"1500/", 0, 0, "--years takes FIRST/LAST, such as 1500/2000, not '1500/'"},
      {"a/b", 0, 0, "--years takes FIRST/LAST, such as 1500/2000, not 'a/b'"},
      {"1,2,3", 0, 0, "--years takes FIRST/LAST, such as 1500/2000, not '1,2,3'"},
      {"-10000/0", 0, 0, "--years '-10000/0': the years run from -9999 to 99999"},
      {"0/100000", 0, 0, "--years '0/100000': the years run from -9999 to 99999"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.message == nullptr) {
      // The limits passed in are allowed years themselves: "-9999/99999" is read, and one year
      // beyond either end, as in "-10000/0" or "0/100000", is refused.
      const YearRange range = yearRangeOption("--years", c.text, -9999, 99999, line);
      EXPECT_EQ(range.first, c.first);
      EXPECT_EQ(range.last, c.last);
    } else {
      // The table leaves out the usage text that every one of these messages ends with, so it is
      // added here.
      EXPECT_EQ(refusalOf([&] { yearRangeOption("--years", c.text, -9999, 99999, line); }).message,
                std::string(c.message) + "\nusage: x");
    }
  }
}

// Unlike a range of years, equal ends are refused: "3/3" fails because LOW must be strictly less
// than HIGH. Fractions and exponents are read, so "0.5/2e1" runs from 0.5 to 20.
TEST(NumberRange, ReadsLowSlashHighWithLowBelowHigh) {
  const char* none[] = {"x"};
  CommandLine line(none, "usage: x");
  const struct {
    const char* text;
    double low;
    double high;
    const char* message;  // nullptr: read
  } cases[] = {
      {"-6/6", -6, 6, nullptr},
      {"-6/-2.5", -6, -2.5, nullptr},
      {"0.5/2e1", 0.5, 20, nullptr},
      {"-6,6", 0, 0, "--range '-6,6': a range is written FIRST/LAST: -6/6"},
      {"6/-6", 0, 0, "--range '6/-6': LOW must be below HIGH"},
      {"3/3", 0, 0, "--range '3/3': LOW must be below HIGH"},
      {"6", 0, 0, "--range takes LOW/HIGH, such as -6/6, not '6'"},
      {"a/b", 0, 0, "--range takes LOW/HIGH, such as -6/6, not 'a/b'"},
      {"1/2/3", 0, 0, "--range takes LOW/HIGH, such as -6/6, not '1/2/3'"},
      {"nan/1", 0, 0, "--range takes LOW/HIGH, such as -6/6, not 'nan/1'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    if (c.message == nullptr) {
      const NumberRange range = numberRangeOption("--range", c.text, line);
      // Comparing doubles exactly is sound here, because each expected end, such as -2.5 or 0.5,
      // has an exact binary form.
      EXPECT_EQ(range.low, c.low);
      EXPECT_EQ(range.high, c.high);
    } else {
      EXPECT_EQ(refusalOf([&] { numberRangeOption("--range", c.text, line); }).message,
                std::string(c.message) + "\nusage: x");
    }
  }
}

TEST(RunCompanion, RefusalsAndReportsBecomeOneMessageAndTheirStatus) {
  EXPECT_EQ(runCompanion("tool", [] { return 0; }), 0);
  // The return type is spelled out because a body that only throws would otherwise be deduced as
  // void, while runCompanion uses the result as an exit status.
  EXPECT_EQ(runCompanion("tool", []() -> int { refuse("no", EXIT_USAGE); }), EXIT_USAGE);
  // An exception that is not a Refusal, here a failed allocation, also has to end as a status
  // instead of leaving runCompanion.
  EXPECT_EQ(runCompanion("tool", []() -> int { throw std::bad_alloc(); }), EXIT_REFUSED);
}

using CompanionOutput = ScratchDirectoryTest;

TEST_F(CompanionOutput, AppearsOnlyWhenCommittedAndNeverOverAFileWithoutForce) {
  {
    // The inner blocks matter throughout this test: an output's destructor runs at the closing
    // brace, and what the folder holds is checked after it.
    OutputFile output("out.csv", false);
    CsvRecord(output.out()).text("a").integer(-3).end();
    // The first eight characters are the output's name and a dot, so the temporary file lies in
    // the same folder with a suffix added. Were "out.csv" itself there, a space would stand in the
    // eighth place.
    EXPECT_EQ(listing().substr(0, 8), "out.csv.");  // only the temporary file so far
    output.commit();
  }
  EXPECT_EQ(listing(), "out.csv");
  EXPECT_EQ(readWholeFile("out.csv"), "a,-3\r\n");

  // The name is checked as soon as the output is made, before anything is written to it.
  Refusal refusal = refusalOf([] { OutputFile("out.csv", false); });
  EXPECT_EQ(refusal.message, "'out.csv' exists; it was kept (use --force to replace it)");
  {
    OutputFile output("out.csv", true);
    output.out().text("new");
    // A file that appears under the name while the output is made is kept without --force.
  }
  EXPECT_EQ(readWholeFile("out.csv"), "a,-3\r\n");  // not committed: nothing replaced
  {
    // The name is free when the output is made and taken before the commit, so the check at the
    // start cannot be enough. The commit has to refuse too, and leave the other file's text as it
    // is.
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
  // Four outputs were made and two committed, and no temporary file is left from any of them.
  EXPECT_EQ(listing(), "other.csv out.csv");
}

TEST_F(CompanionOutput, ForceReplacesOnlyRegularFilesNeverADeviceOrAFolder) {
  // Renamed over, /dev/null would become a plain file for every program on the machine.
  std::filesystem::create_directory("folder");
  // Force is given in both rounds, so the refusal must rest on the kind of file that bears the
  // name. The message differs from the one for an existing regular file.
  for (const char* path : {"/dev/null", "folder"}) {
    const Refusal refusal = refusalOf([&] { OutputFile(path, true); });
    EXPECT_EQ(refusal.message,
              quoted(path) + " is not a regular file; it was kept (an output replaces only files)");
  }
  struct stat device;
  // A fatal check, since the mode read next has no meaning if the call failed.
  ASSERT_EQ(::stat("/dev/null", &device), 0);
  EXPECT_TRUE(S_ISCHR(device.st_mode));
  EXPECT_EQ(listing(), "folder");
}

TEST_F(CompanionOutput, AFolderThatCannotBeWrittenIsRefusedNamingTheOutput) {
  // The message has the path as the caller gave it, not the name of the temporary file that could
  // not be made.
  Refusal refusal = refusalOf([] { OutputFile("no/such/out.csv", false); });
  EXPECT_EQ(refusal.message, "cannot create 'no/such/out.csv': No such file or directory");
}

TEST_F(CompanionOutput, OutputsCommittedTogetherAppearAllOrNone) {
  struct Case {
    const char* name;
    // With "b.txt" taken, the first output may already have its name when the second is refused.
    // The listing expected is "b.txt" alone, so "a.txt" has to be withdrawn.
    const char* madeMeanwhile;  // a file that appears under one of the names before the commit
    const char* left;           // the listing afterwards
  };
  const Case cases[] = {
      {"nothing in the way", nullptr, "a.txt b.txt"},
      {"the first name taken", "a.txt", "a.txt"},
      {"the second name taken", "b.txt", "b.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Both outputs are made while their names are still free. The file in the way is written
      // later, so that the refusal comes from the commit and not from a constructor.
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
    // Read after the block has closed, when both destructors have run, so a leftover temporary
    // file would show up here.
    EXPECT_EQ(listing(), c.left);
    if (c.madeMeanwhile != nullptr) {
      EXPECT_EQ(readWholeFile(c.madeMeanwhile), "made meanwhile");
    } else {
      EXPECT_EQ(readWholeFile("a.txt"), "first");
      EXPECT_EQ(readWholeFile("b.txt"), "second");
    }
    // The cases share one folder, so each must leave it empty for the next. Removing a name that
    // is not there is no error.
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
    // The signal is meant to end a process, so a child takes it and the test reads from its status
    // how it ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      sigset_t terminate;
      sigemptyset(&terminate);
      sigaddset(&terminate, SIGTERM);
      {
        // Both outputs are still alive when the signal is let through at the end of this block.
        // What remains is therefore the work of the signal's handling, not of the destructors.
        OutputFile first("a.txt", false);
        OutputFile second("b.txt", false);
        first.out().text("first");
        // Written after both outputs exist, or the second constructor would have refused the name
        // already.
        if (c.secondNameTaken) writeWholeFile("b.txt", "made meanwhile");
        ::sigprocmask(SIG_BLOCK, &terminate, nullptr);
        ::raise(SIGTERM);
        // With the second name taken the commit throws. The refusal is swallowed so that the child
        // goes on to unblock the signal, which is the moment under test.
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
    // Death by SIGTERM shows that the signal was held back and not lost. A child that outlived it
    // would exit with status 3, and this check would fail.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_EQ(listing(), c.left);
    for (const char* name : {"a.txt", "b.txt"}) std::filesystem::remove(name);
  }
}

TEST(CsvRecord, FieldsQuotedWhereNeededNumbersByTheFormatters) {
  TextOutput out = TextOutput::memory();
  // A comma or a quotation mark puts the field in quotes, and a mark inside is doubled. Plain text
  // stays bare, and an empty text is written as nothing between its commas.
  CsvRecord(out).text("lon").text("a,b").text("say \"x\"").text("").end();
  // real() rounds to the places asked for, so -0.62749 gives -0.627. shortest() writes the fewest
  // digits that stand for the float, 0.627, not the longer decimal value it really holds.
  CsvRecord(out).real(-0.62749f, 3).shortest(0.627f).empty().integer(1934).end();
  // Two empty fields make one comma: separators stand between fields, not after each.
  CsvRecord(out).empty().empty().end();
  EXPECT_EQ(out.captured(),
            "lon,\"a,b\",\"say \"\"x\"\"\",\r\n"
            "-0.627,0.627,,1934\r\n"
            ",\r\n");
}

using RunFiles = ScratchDirectoryTest;

TEST_F(RunFiles, ReadsTheTableAndTheAverageOfAFolder) {
  std::filesystem::create_directory("run");
  writeWholeFile("run/Gridharvest.out",
                 " nrows =      2\n ncols =      4\n lon  lat   1850  1851\n"
                 "  -105.000  40.0000  0.627000 -99.9990\n"
                 "  -104.500  40.0000 -6.800000E-02  1.50000\n");
  writeWholeFile("run/Gridharvest.ave",
                 "  -104.750  40.0000\n 1850\t    0.2795\n 1851\t    1.5000\n");
  // The folder is given here without a closing slash and to readRunAverage below with one. Both
  // must lead to the same folder.
  const RunTable run("run");
  const ExtractTable& table = run.table();
  EXPECT_EQ(run.path(), "run/Gridharvest.out");
  EXPECT_EQ(table.rowCount, 2);
  // The second header line counts columns, not years: 4 columns less longitude and latitude leave
  // 2 years.
  EXPECT_EQ(table.yearCount, 2);
  EXPECT_EQ(table.years[1], 1851);
  EXPECT_EQ(table.longitudes[1], -104.5f);
  // value() and present() count rows and years from 1, while the arrays above count from 0:
  // value(2, 1) is the second row in 1850, written -6.800000E-02.
  EXPECT_EQ(table.value(2, 1), -0.068f);
  // Row 1 in 1851 holds -99.9990, which marks a missing value and not a measurement.
  EXPECT_FALSE(run.present(1, 2));
  const RegionalAverage average = readRunAverage("run/");
  EXPECT_EQ(average.years, (std::vector<int32_t>{1850, 1851}));
  EXPECT_EQ(average.means[0], 0.2795f);
}

TEST_F(RunFiles, AMissingOrDamagedFileIsRefusedNamingTheFileAndLine) {
  const struct {
    // nullptr leaves the file out altogether, which is a different case from a file that is cut
    // short.
    const char* table;
    const char* average;
    const char* message;
  } cases[] = {
      {nullptr, "", "cannot open 'Gridharvest.out': No such file or directory"},
      {" nrows =      x\n", "", "'Gridharvest.out' line 1: columns 9 to 15 hold no count"},
      {" nrows =      1\n ncols =      3\n lon lat 1850\n 1 2 x\n", "",
       "'Gridharvest.out' line 4: an item that is not a number"},
      // A header record of a year fewer than line 2 counts: as written, it is one line.
      {" nrows =      1\n ncols =      4\n lon lat 1850\n", "",
       "'Gridharvest.out' line 3: 3 items where its record has 4 (lines 1 and 2 count the rows "
       "and columns)"},
      {" nrows =      1\n ncols =      4\n", "",
       "'Gridharvest.out' ends early, after 2 lines: it is not the whole file a run writes"},
      {" nrows =      3\n ncols =      3\n lon lat 1850\n 1 2 3\n", "",
       "'Gridharvest.out' ends early, after 4 lines: 1 row of the 3 its line 1 announces"},
      {" nrows =  12001\n ncols =      3\n", "",
       "'Gridharvest.out' holds more than 12000 rows, more than a run writes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Takes away the table of the case before, without which the case of the missing file would
    // find one.
    clearDirectory();
    if (c.table != nullptr) writeWholeFile("Gridharvest.out", c.table);
    // The table is opened twice in each case: here for the exit status a program would end with,
    // and below for the exact message.
    EXPECT_EQ(runCompanion("x",
                           [] {
                             RunTable run(".");
                             return 0;
                           }),
              EXIT_REFUSED);
    EXPECT_EQ(refusalOf([] { RunTable run("."); }).message, c.message);
  }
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
    // Filled with 99, which is no possible length, so that an entry the function fails to set
    // shows up, unused symbols included: theirs must be set to 0.
    std::vector<uint8_t> lengths(c.frequencies.size(), 99);
    huffmanLengths(c.frequencies.data(), static_cast<int>(c.frequencies.size()), c.longest,
                   lengths.data());
    EXPECT_EQ(lengths, c.lengths);
    // The sum of 2 to the power -length over the used symbols is 1 exactly when the code leaves no
    // bit pattern unused. Lengths 3 3 2 1 give 1/8 + 1/8 + 1/4 + 1/2 = 1, while a lone symbol
    // without a partner would give 1/2.
    double kraft = 0;
    for (const uint8_t length : lengths) kraft += length > 0 ? std::ldexp(1.0, -length) : 0.0;
    EXPECT_DOUBLE_EQ(kraft, 1.0);
  }
  // Lengths 2 1 3 3: symbol 1 is 0, symbol 0 is 10, symbols 2 and 3 are 110 and 111; written
  // least significant bit first, so reversed.
  const uint8_t lengths[] = {2, 1, 3, 3};
  uint16_t codes[4] = {};
  canonicalCodes(lengths, 4, codes);
  // Symbol 0 is 10, which reversed is 01, or 1. Symbol 2 is 110, reversed 011, or 3. The codes 0
  // and 111 read the same both ways and give 0 and 7.
  EXPECT_EQ(std::vector<uint16_t>(codes, codes + 4), (std::vector<uint16_t>{1, 0, 3, 7}));
}

}  // namespace
}  // namespace gridharvest::companion
