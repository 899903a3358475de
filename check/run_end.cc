/*
 * Builds the closing text of a failed run and picks its exit status by looking at whether the home
 * directory setting, taken from the directory current at the failure, leads to a directory.
 */
#include "check/run_end.h"

#include "check/read_only_files.h"
#include "check/shown_bytes.h"
#include "platform/run_error.h"

namespace meridox::check {

namespace {

std::string errorName(int number) {
  return "error " + std::to_string(number) + " (" + std::string(standardMessage(number)) + ")";
}

}  // namespace

FailedRun failedRun(int number, const std::string& doing, const std::string& why,
                    const std::string& cwd, const std::string& homeSetting) {
  FailedRun end;
  end.text = errorName(number) + " while " + doing + ": " + why + ".";
  std::string_view message = trapMessage(number);
  if (!message.empty()) end.text += " It shows " + shownBytes(message) + ".";
  // An empty setting is not resolved and counts as missing. A relative one depends on cwd: "h/" is
  // looked for below the inbound directory once a run has entered it.
  std::string home = homeSetting.empty() ? "" : resolvePath(cwd, homeSetting);
  PathKind kind = home.empty() ? PathKind::kMissing : probePath(home).kind;
  if (kind != PathKind::kDirectory) {
    end.exitStatus = 255;
    // The empty case is tested first because its kind is kMissing too.
    std::string whyNot = home.empty()                 ? "no home directory is set"
                         : kind == PathKind::kMissing ? home + " does not exist"
                                                      : home + " is not a directory";
    end.text += " Its error trap cannot return to the home directory (" + whyNot + ": " +
                errorName(err::kPathNotFound) + "), so it ends with the fatal report and exit 255.";
  } else {
    end.text += " It returns to " + home + " and ends with exit 1.";
  }
  return end;
}

}  // namespace meridox::check
