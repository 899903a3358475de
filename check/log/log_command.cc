/*
 * Reads the command line of the log report. asksForLog only looks for --log anywhere among the
 * arguments; parseLogCommand then takes them from left to right in one pass and gives up at the
 * first it cannot use, after writing that argument and the usage to `err`.
 */
#include "check/log/log_command.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "check/text/shown_bytes.h"

namespace meridox::check {

namespace {

constexpr const char* kLogUsage =
    "Usage: meridox-check --log [--top N] [--country CODE] [--csv] [DIR]\n";

bool allDigits(const std::string& text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool asksForLog(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--log") != args.end();
}

std::optional<LogCommand> parseLogCommand(const std::vector<std::string>& args, std::ostream& err) {
  LogCommand command;
  bool log = false;
  auto unusable = [&](const std::string& arg) {
    err << "meridox-check: cannot use " << shownBytes(arg) << " with --log\n" << kLogUsage;
    return std::nullopt;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    bool hasValue = i + 1 < args.size();
    // A second --log fails this test and falls through to the last branch, which refuses it.
    if (arg == "--log" && !log) {
      log = true;
    } else if (arg == "--csv") {
      command.options.csv = true;
    } else if (arg == "--top" && hasValue) {
      const std::string& value = args[++i];
      std::size_t top = 0;
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), top);
      // allDigits turns away an empty value and "5x"; the error code catches digits too large for
      // size_t.
      if (!allDigits(value) || error != std::errc() || end != value.data() + value.size()) {
        return unusable(value);
      }
      command.options.top = top;
    } else if (arg == "--country" && hasValue) {
      std::string code = args[++i];
      if (!code.empty() && code[0] == '+') code.erase(0, 1);
      // "+49" is kept as "49", and "+" alone is left empty and refused. The message shows the
      // argument as typed, plus sign included.
      if (!allDigits(code) || code.size() > 4) return unusable(args[i]);
      command.options.countryCode = code;
    } else if (!arg.empty() && arg[0] != '-' && !command.dir) {
      command.dir = arg;
    } else {
      return unusable(arg);
    }
  }
  if (!log) return unusable("");
  return command;
}

}  // namespace meridox::check
