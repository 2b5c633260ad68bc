/*
 * Sets signal dispositions for the whole process, and blocks signals for one thread at a time.
 * Installing and restoring walk the same two lists, and both look up an interrupt's disposition
 * before touching it, so one found ignored stays ignored through either. Blocking leaves
 * dispositions alone: an interrupt that comes meanwhile stays pending and is delivered once the
 * mask lets it through.
 */
#include "companion/signals.h"

#include <cstdlib>

namespace gridharvest::companion {

void handleInterrupts(void (*handler)(int)) {
  static bool handled = false;
  if (handled) return;
  handled = true;
  for (int signalNumber : INTERRUPTS) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0) continue;
    // An interrupt ignored by whoever started the program was meant not to end it.
    if (previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, nullptr);
  }
  for (int signalNumber : CRASHES) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // A fault within the handler itself ends the program at once.
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    ::sigaction(signalNumber, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void restoreDefaultInterrupts() {
  for (int signalNumber : INTERRUPTS) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
      ::signal(signalNumber, SIG_DFL);
    }
  }
  for (int signalNumber : CRASHES) ::signal(signalNumber, SIG_DFL);
}

InterruptsHeld::InterruptsHeld() {
  sigset_t interrupts;
  sigemptyset(&interrupts);
  for (int signalNumber : INTERRUPTS) sigaddset(&interrupts, signalNumber);
  ::pthread_sigmask(SIG_BLOCK, &interrupts, &previous_);
}

// Puts back the saved mask rather than unblocking the interrupts, so where one hold lies within
// another, the end of the inner one leaves them blocked.
InterruptsHeld::~InterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

void stopPoint(std::string_view point) {
  const char* asked = std::getenv(STOP_AT_VARIABLE);
  if (asked != nullptr && point == asked) ::raise(SIGSTOP);
}

}  // namespace gridharvest::companion
