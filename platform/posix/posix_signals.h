#pragma once

// The process-wide side of a POSIX run: the standard descriptors, the
// operator's break and the signals that end a run.

#include <termios.h>

#include <csignal>

namespace meridox {

namespace detail {
/// Set by the SIGINT handler.
extern volatile std::sig_atomic_t breakFlag;
}  // namespace detail

/// Opens /dev/null on any of descriptors 0, 1 and 2 that is closed, so that
/// no file the run opens later can take the place of a standard stream.
void openStandardDescriptors();

/// Marks every descriptor above the standard three close-on-exec: what the
/// caller handed down (its lock, say) stays open here until the process
/// ends, and reaches no program the run starts.
void keepInheritedDescriptorsFromJobs();

/// Ignores SIGPIPE and SIGXFSZ, so that a write into a reader-less pipe or
/// past the file-size limit fails instead of killing the run. A job started
/// later gets both back at their defaults.
void ignoreWriteSignals();

/// Installs, for the rest of the process, a SIGINT handler that records the
/// break (interrupting waits, never restarting them), and handlers that hand
/// the terminal back and then end the process by SIGTERM, SIGHUP or SIGQUIT
/// itself, with its default action, unless they are held.
void catchRunSignals();

/// From now on SIGTERM, SIGHUP and SIGQUIT are noted, not acted on, and a
/// wait they interrupt is not restarted.
void holdEndingSignals();
/// Ends the process by the first of them noted since the hold began, as it
/// would have ended it then; without one, they end it again when they come.
void releaseEndingSignals();
/// True once one of them has been noted during a hold: nothing may wait any
/// more that need not.
bool endingSignalHeld();

/// True once SIGINT has arrived since the process began. Inline: the run
/// asks before every step.
inline bool breakArrived() { return detail::breakFlag != 0; }

/// Tells that the run now stops for the break that has arrived, so that the
/// waits of the stop itself (closing the files) are no longer cut short.
void noteBreakTaken();

/// In a host wait or an endless read: throws BreakRequested when a break has
/// arrived that the run has not yet stopped for.
void stopWaitingOnBreak();

/// What a fatal signal hands back: `modes` for `inputFd` (nullptr: none)
/// first and then, when `resetRegion` holds and the terminal takes it without
/// waiting, whole-screen scrolling on `outputFd`. Copies `modes`. Set before
/// the terminal is changed, cleared once it is as it was.
void setTerminalRescue(int inputFd, const termios* modes, int outputFd, bool resetRegion);
/// A fatal signal hands nothing back (the terminal is no longer held).
void clearTerminalRescue();

}  // namespace meridox
