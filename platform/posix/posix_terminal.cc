#include "platform/posix/posix_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/posix/posix_io.h"
#include "platform/posix/posix_signals.h"

namespace meridox {

namespace {

// The PC palette order differs from the ANSI one: blue and red swap places.
constexpr int kForegroundCodes[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                      90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kTextRows = 24;
constexpr std::size_t kFlushThreshold = 4096;
constexpr double kSecondsPerTick = 65536.0 / 1193182.0;
constexpr std::chrono::milliseconds kKeyPollInterval{10};

}  // namespace

PosixTerminal::PosixTerminal() : PosixTerminal(STDIN_FILENO, STDOUT_FILENO) {}

PosixTerminal::PosixTerminal(int inputFd, int outputFd)
    : in_(inputFd),
      out_(outputFd),
      inIsTerminal_(::isatty(inputFd) == 1),
      outIsTerminal_(::isatty(outputFd) == 1) {
  haveSavedModes_ = inIsTerminal_ && ::tcgetattr(in_, &savedModes_) == 0;
  catchRunSignals();
  takeOver();
  appendColours();
  flush();
}

PosixTerminal::~PosixTerminal() { restore(); }

void PosixTerminal::takeOver() {
  // Before any change: a fatal signal from here on puts the terminal back.
  setTerminalRescue(in_, haveSavedModes_ ? &savedModes_ : nullptr, out_, outIsTerminal_);
  if (haveSavedModes_) {
    termios modes = savedModes_;
    // IXON stays as the user had it, so that Ctrl+S still pauses output.
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    modes.c_lflag |= ISIG;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead must survive.
    ::tcsetattr(in_, TCSANOW, &modes);
  }
  if (!outIsTerminal_) return;
  lastRow_ = kTextRows;
  winsize size{};
  if (::ioctl(out_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_row <= kTextRows) {
    lastRow_ = std::max(1, size.ws_row - 1);
  }
  // Setting the region homes the cursor, hence the save and restore around it.
  pending_ +=
      "\x1b"
      "7\x1b[1;" +
      std::to_string(lastRow_) +
      "r\x1b"
      "8";
}

void PosixTerminal::handBack() {
  if (outIsTerminal_)
    pending_ +=
        "\x1b"
        "7\x1b[r\x1b"
        "8";
  // Held output (Ctrl+S) stops the flush: a fatal signal meanwhile still
  // finds the rescue set.
  flush();
  if (haveSavedModes_) ::tcsetattr(in_, TCSANOW, &savedModes_);
  clearTerminalRescue();
}

void PosixTerminal::suspend() { handBack(); }

void PosixTerminal::resume() {
  takeOver();
  // The child may have changed the colours.
  appendColours();
  flush();
}

void PosixTerminal::restore() {
  if (restored_) return;
  restored_ = true;
  // The break handler stays: a Ctrl+C from here to the end changes nothing.
  handBack();
}

void PosixTerminal::appendColours() {
  if (!outIsTerminal_) return;
  pending_ += "\x1b[0;" + std::to_string(kForegroundCodes[foreground_]) + ";40m";
}

void PosixTerminal::flush() {
  std::size_t done = 0;
  while (done < pending_.size()) {
    // A signal held to end the run waits for its record, not for a screen
    // held with Ctrl+S: what the screen would not take now is lost.
    const auto heldBack = [this] { return endingSignalHeld() && !writableNow(); };
    if (heldBack()) break;
    const ssize_t n = retryInterrupted(
        [&] { return ::write(out_, pending_.data() + done, pending_.size() - done); }, heldBack);
    if (n <= 0) break;  // nowhere to report it: the text is lost
    done += static_cast<std::size_t>(n);
  }
  pending_.clear();
}

bool PosixTerminal::writableNow() const {
  pollfd out{out_, POLLOUT, 0};
  return ::poll(&out, 1, 0) > 0 && (out.revents & POLLOUT) != 0;
}

void PosixTerminal::clearTextArea() {
  if (outIsTerminal_) {
    for (int row = 1; row <= lastRow_; ++row) {
      pending_ += "\x1b[" + std::to_string(row) + ";1H\x1b[2K";
    }
    pending_ += "\x1b[H";
  }
  flush();
}

void PosixTerminal::setForeground(int colour) {
  foreground_ = colour & 15;
  appendColours();
}

void PosixTerminal::write(std::string_view text) {
  pending_ += text;
  if (pending_.size() >= kFlushThreshold) flush();
}

void PosixTerminal::lineEnd() {
  pending_ += outIsTerminal_ ? "\r\n" : "\n";
  flush();
}

void PosixTerminal::pauseTicks(int ticks) {
  flush();
  if (ticks <= 0) return;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(ticks * kSecondsPerTick));
  // Counting the bytes waiting, rather than reading one, leaves the key for
  // the next reader; keys typed before the pause do not end it.
  const auto waiting = [this] {
    int count = 0;
    return inIsTerminal_ && ::ioctl(in_, FIONREAD, &count) == 0 ? count : -1;
  };
  int baseline = waiting();
  while (!breakArrived()) {
    const int now = waiting();
    if (now > baseline) return;
    baseline = now;  // a flush of the queue must not hide the next key
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return;
    const auto step = std::min<Clock::duration>(left, kKeyPollInterval);
    // A break interrupts the poll; the loop condition sees it.
    ::poll(nullptr, 0,
           static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(step).count()));
  }
}

bool PosixTerminal::breakPending() {
  // The gate stops the run on a true answer.
  if (!breakArrived()) return false;
  noteBreakTaken();
  return true;
}

void PosixTerminal::discardTypeAhead() {
  if (inIsTerminal_) ::tcflush(in_, TCIFLUSH);
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace meridox
