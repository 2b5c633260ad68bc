// The console as the outside sees it: on a terminal every record is out as soon as it ends; on a
// pipe (or a file) records are held until the console is flushed or its buffer fills. The bytes
// are the same either way. Each case runs the console in a child process whose standard output
// is a pipe or a pseudo-terminal, step by step, and reads what has arrived after each step.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "textio/output.h"

namespace gridharvest {
namespace {

// What the child does at each step, on a console that is its standard output.
void runStep(TextOutput& console, int step) {
  switch (step) {
    case 0:
      console.text(" first record").newRecord();
      ListRecord(console).integer(12).end();
      break;
    case 1:
      console.text(" a prompt :> ").promptEnd();
      break;
    case 2:
      console.newRecord().text(" held").newRecord();
      console.flush();
      break;
    case 3:
      console.text(" last record").newRecord();
      break;  // written when the console goes at the end of the child
  }
}
constexpr int STEPS = 4;

// What arrives on `descriptor`: read until `expected` bytes have come or `wait` milliseconds
// have passed, then whatever else comes within 50 more, so that a step's bytes split by the
// terminal's line discipline are gathered and bytes beyond the expected ones are seen.
std::string arrived(int descriptor, std::size_t expected, int wait) {
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  pollfd ready{descriptor, POLLIN, 0};
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    int timeout = text.size() < expected ? std::max(left, 0) : 50;
    if (poll(&ready, 1, timeout) <= 0 || !(ready.revents & POLLIN)) break;
    char chunk[4096];
    ssize_t count = read(descriptor, chunk, sizeof chunk);
    if (count <= 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return text;
}

// Runs the steps in a child whose standard output is `consoleEnd` (the parent reads `readEnd`)
// and returns what had arrived after each step and after the child's end; `expected` holds the
// byte counts to wait for, `wait` ms at most each.
std::vector<std::string> arrivalsAfterEachStep(int consoleEnd, int readEnd,
                                               const std::vector<std::string>& expected, int wait) {
  int stepDone[2], goOn[2];
  if (pipe(stepDone) != 0 || pipe(goOn) != 0) return {};
  pid_t child = fork();
  if (child == 0) {
    close(readEnd);
    dup2(consoleEnd, STDOUT_FILENO);
    close(consoleEnd);
    {
      TextOutput console = TextOutput::console();
      for (int step = 0; step < STEPS; ++step) {
        runStep(console, step);
        char mark = 's';
        if (write(stepDone[1], &mark, 1) != 1 || read(goOn[0], &mark, 1) != 1) _exit(2);
      }
    }
    _exit(0);
  }
  close(consoleEnd);
  std::vector<std::string> arrivals;
  for (int step = 0; step < STEPS; ++step) {
    char mark = 0;
    if (read(stepDone[0], &mark, 1) != 1) break;
    arrivals.push_back(arrived(readEnd, expected[arrivals.size()].size(), wait));
    if (write(goOn[1], &mark, 1) != 1) break;
  }
  int status = 0;
  waitpid(child, &status, 0);
  arrivals.push_back(arrived(readEnd, expected.back().size(), wait));  // at the console's end
  for (int descriptor : {stepDone[0], stepDone[1], goOn[0], goOn[1], readEnd}) close(descriptor);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return arrivals;
}

TEST(ConsoleOutput, OnAPipeRecordsAreHeldUntilAFlush) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  // A pipe holds what was written at once: what is not there within the wait was not written.
  const std::vector<std::string> expected = {
      "",                                     // two records, held
      " first record\n   12\n a prompt :> ",  // the prompt ending flushes
      "\n held\n",                            // flushed
      "",                                     // held until the console goes
      " last record\n",                       // at the end
  };
  EXPECT_EQ(arrivalsAfterEachStep(ends[1], ends[0], expected, 200), expected);
}

TEST(ConsoleOutput, OnATerminalEveryRecordIsOutAtItsEnd) {
  int terminal = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(grantpt(terminal), 0);
  ASSERT_EQ(unlockpt(terminal), 0);
  int screen = open(ptsname(terminal), O_RDWR | O_NOCTTY);
  ASSERT_GE(screen, 0);
  termios mode{};
  ASSERT_EQ(tcgetattr(screen, &mode), 0);
  cfmakeraw(&mode);  // line feeds pass as they are, without a carriage return added
  ASSERT_EQ(tcsetattr(screen, TCSANOW, &mode), 0);
  const std::vector<std::string> expected = {
      " first record\n   12\n",  // each record as it ends
      " a prompt :> ",           // the prompt as soon as it ends
      "\n held\n",               // the empty record and the next
      " last record\n",          // the last record before the console goes
      "",                        // nothing was left for the end
  };
  EXPECT_EQ(arrivalsAfterEachStep(screen, terminal, expected, 5000), expected);
}

}  // namespace
}  // namespace gridharvest
