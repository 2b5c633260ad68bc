/// How a companion meets signals: the interrupts that end it run one handler, except those that
/// were ignored when it started (nohup, a background job), which stay ignored; a file-size limit
/// is met as a failing write rather than a signal; interrupts can be held over a step that must
/// not be cut in two; and a test can stop the program at a named point to send its signal there.
#pragma once

#include <signal.h>

#include <string_view>

namespace gridharvest::companion {

/// The signals that end a companion, after its handler has removed what was being written.
inline constexpr int INTERRUPTS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

/// The signals of a fault of the program itself (an abort, a bad access): the handler removes
/// what was being written, and the fault then ends the program as it would have. SIGBUS is left
/// to the readers of mapped files.
inline constexpr int CRASHES[] = {SIGABRT, SIGSEGV, SIGFPE, SIGILL};

/// Sets `handler` for each interrupt whose disposition is not SIG_IGN and for each crash, and
/// ignores SIGXFSZ, so that a write beyond the file-size limit fails (EFBIG) and is reported.
/// The handler is to end the program by the signal it was given. The first call alone acts: a
/// later one, with whatever handler, changes nothing.
void handleInterrupts(void (*handler)(int));

/// Gives each interrupt that is not ignored, and each crash, its default action back: for a
/// child process, which must not run its parent's handler.
void restoreDefaultInterrupts();

/// Interrupts wait while an object of this lives, and come when it goes. Holds them in the
/// calling thread, the only one a companion runs outside its parallel steps.
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  sigset_t previous_;
};

/// The environment variable naming the point where the program stops itself, for a test.
inline constexpr const char* STOP_AT_VARIABLE = "GRIDHARVEST_STOP_AT";

/// Stops the process (SIGSTOP) when GRIDHARVEST_STOP_AT names `point`; a test that waits for
/// the stop sends its signal and then SIGCONT, so that the signal meets the program exactly
/// there. Without the variable, does nothing. The points: "commit" (every output complete,
/// none in place), "placing" (interrupts held, the first output in place), "temporary-folder"
/// (a temporary folder made).
void stopPoint(std::string_view point);

}  // namespace gridharvest::companion
