#pragma once

// The text screen, timer and keyboard on a POSIX host.

#include <termios.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace meridox {

/// A Terminal over two descriptors. When the output is a terminal it gets
/// escape sequences (scroll region, colours); otherwise plain lines. When the
/// input is a terminal it is switched to unbuffered, unechoed keys. The
/// run's signals (catchRunSignals) stay caught for the rest of the process.
class PosixTerminal final : public Terminal {
 public:
  /// Takes over standard input and standard output.
  PosixTerminal();
  /// Takes over `inputFd` (keys) and `outputFd` (screen); closes neither.
  PosixTerminal(int inputFd, int outputFd);
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;
  /// Hands the terminal back as restore() does.
  ~PosixTerminal() override;

  // Terminal, as documented in platform.h.
  void clearTextArea() override;
  void setForeground(int colour) override;
  void write(std::string_view text) override;
  void lineEnd() override;
  void pauseTicks(int ticks) override;
  bool breakPending() override;
  void discardTypeAhead() override;

  /// Flushes, then hands the terminal back as found for a child process
  /// (whole-screen scrolling, the saved key settings).
  void suspend();
  /// Takes the terminal over again after suspend().
  void resume();
  /// Flushes and hands the terminal back for good, leaving the colours in
  /// force; later calls do nothing.
  void restore();

 private:
  void takeOver();
  void handBack();
  void flush();
  bool writableNow() const;
  void appendColours();

  int in_;
  int out_;
  bool inIsTerminal_;
  bool outIsTerminal_;
  bool haveSavedModes_ = false;
  bool restored_ = false;
  termios savedModes_{};
  int lastRow_ = 24;
  int foreground_ = 7;
  std::string pending_;
};

}  // namespace meridox
