#include "ground/run_config.h"

#include "platform/run_error.h"

namespace meridox {

namespace {

// The steps want a terminal to ask for a break; here there is none.
class NoTerminal final : public Terminal {
 public:
  void clearTextArea() override {}
  void setForeground(int) override {}
  void write(std::string_view) override {}
  void lineEnd() override {}
  void pauseTicks(int) override {}
  bool breakPending() override { return false; }
  void discardTypeAhead() override {}
};

}  // namespace

void loadRunConfig(Channels& channels, RunConfig& config) {
  channels.openForReading(kConfigChannel, kConfigFileName, Sharing::kCompatibility);
  for (const Setting& setting : kSettingsInFileOrder) {
    config.*setting.field = channels.readTextItem(kConfigChannel);
  }
}

void loadRunConfig(FileSystem& files, RunConfig& config) {
  NoTerminal terminal;
  StepGate gate(terminal);
  // A channel only read is closed with it: there is nothing to write out.
  Channels channels(files, gate);
  loadRunConfig(channels, config);
}

void trimLastChar(std::string& setting) {
  if (setting.empty()) throw RunError(err::kIllegalFunctionCall);
  setting.pop_back();
}

}  // namespace meridox
