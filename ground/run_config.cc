#include "ground/run_config.h"

#include "platform/run_error.h"

namespace meridox {

void loadRunConfig(Channels& channels, RunConfig& config) {
  channels.openForReading(kConfigChannel, kConfigFileName, Sharing::kCompatibility);
  for (const Setting& setting : kSettingsInFileOrder) {
    config.*setting.field = channels.readTextItem(kConfigChannel);
  }
}

void trimLastChar(std::string& setting) {
  if (setting.empty()) throw RunError(err::kIllegalFunctionCall);
  setting.pop_back();
}

}  // namespace meridox
