// The settings over a MERIDOX.CFG of arbitrary bytes, on the platform double:
// they are the file's first nine items in order, a short file leaves the
// rest empty with 62, and the configuration channel stays open either way.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "ground/channels.h"
#include "ground/run_config.h"
#include "ground/step_gate.h"
#include "ground/text_reader.h"
#include "platform/memory/memory_file.h"
#include "platform/run_error.h"
#include "testing/fake_platform.h"

namespace {

using namespace meridox;

// Up to `most` items of `bytes`, read by the reader on its own.
std::vector<std::string> firstItems(std::string_view bytes, std::size_t most) {
  MemoryFile file(bytes);
  TextReader reader(file);
  std::vector<std::string> items;
  try {
    while (items.size() < most) items.push_back(reader.readTextItem());
  } catch (const RunError&) {
  }
  return items;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  fake::FakePlatform fake;
  fake.files().setCwd("/start");
  fake.files().addFile("/start/MERIDOX.CFG", std::string(bytes));
  fake.files().setReadChunk(1 + size % 7);
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  RunConfig config;
  bool loaded = false;
  try {
    loadRunConfig(channels, config);
    loaded = true;
  } catch (const RunError& error) {
    FUZZ_CHECK(error.number() == err::kInputPastEndOfFile);
  }

  const std::string* settings[] = {
      &config.reservedLine1, &config.reservedLine2, &config.statusFilePath,
      &config.holdListPath,  &config.logFilePath,   &config.forwardTarget,
      &config.reservedLine7, &config.inboundDir,    &config.homeDir};
  std::vector<std::string> items = firstItems(bytes, 9);
  FUZZ_CHECK(loaded == (items.size() == 9));
  for (std::size_t i = 0; i < 9; ++i) {
    FUZZ_CHECK(*settings[i] == (i < items.size() ? items[i] : std::string()));
  }
  FUZZ_CHECK(channels.isOpen(kConfigChannel));
  FUZZ_CHECK(fake.files().fileBytes("/start/MERIDOX.CFG") == bytes);

  for (std::string directory : {config.inboundDir, config.homeDir}) {
    std::string before = directory;
    try {
      trimLastChar(directory);
      FUZZ_CHECK(!before.empty() && directory == before.substr(0, before.size() - 1));
    } catch (const RunError& error) {
      FUZZ_CHECK(before.empty() && error.number() == err::kIllegalFunctionCall);
    }
  }

  channels.closeAll();
  FUZZ_CHECK(fake.files().openFileCount() == 0);
  return 0;
}
