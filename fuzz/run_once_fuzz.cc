// A whole run on the platform double, the receive-status file and the hold
// list taken from the input (split at the first kSeparator). Whatever they
// hold, the run ends with 1, 2, 3 or 255, leaves no file open, never hands
// the command interpreter a byte it could read as syntax, and only adds to
// the activity log.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "forward/relay.h"
#include "fuzz/fuzz_check.h"
#include "run/run_once.h"
#include "testing/fake_platform.h"
#include "testing/made_up_installation.h"

namespace {

using namespace meridox;

constexpr std::string_view kSeparator = "\n#HOLD#\n";
constexpr const char* kStatusFile = "/bgfax/STATUS.TXT";
constexpr const char* kHoldList = "/home/HOLD.LST";
constexpr const char* kLog = "/home/MERIDOX.LOG";
constexpr const char* kDestination = test::kForwardTarget;
// An older log whose end marker the record overwrites; the rest must stay.
constexpr std::string_view kOldLog = "older record\r\n\x1a";
constexpr std::string_view kKept = "older record\r\n";

bool isSafeNameByte(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_' || byte == ' ' ||
         byte >= 0x80;
}

int runOnceOn(fake::FakePlatform& fake) {
  try {
    runOnce(fake.platform());
  } catch (const Exited& exited) {
    return exited.status;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t split = input.find(kSeparator);
  std::string status(input.substr(0, split));
  std::string holdList(split == std::string_view::npos ? std::string_view()
                                                       : input.substr(split + kSeparator.size()));

  fake::FakePlatform fake;
  fake.files().setCwd("/start");
  fake.files().addFile("MERIDOX.CFG", test::MadeUpSettings{kStatusFile, kHoldList, kLog,
                                                           kDestination, "/in/", "/home/"}
                                          .configFile());
  fake.files().addDirectory("/in");
  const std::string fax = std::string("/in/") + test::kFaxFileName;
  fake.files().addFile(fax, test::kFaxImage);
  fake.files().addFile(kStatusFile, status);
  fake.files().addFile(kHoldList, holdList);
  fake.files().addFile(kLog, std::string(kOldLog));
  fake.files().setReadChunk(1 + size % 5);

  int exitStatus = runOnceOn(fake);
  FUZZ_CHECK(exitStatus == 1 || exitStatus == 2 || exitStatus == 3 || exitStatus == 255);
  FUZZ_CHECK(fake.files().openFileCount() == 0);
  FUZZ_CHECK(fake.files().fileBytes(fax) == test::kFaxImage);
  FUZZ_CHECK(fake.files().fileBytes(kHoldList) == holdList);
  FUZZ_CHECK(fake.files().fileBytes(kLog).starts_with(kKept));

  // With a healthy platform only the input can fail a run, and it is all
  // read before any job: a failed or held run runs none.
  FUZZ_CHECK(fake.interpreter().jobs().size() == (exitStatus == 3 ? 1u : 0u));
  FUZZ_CHECK(fake.files().hasFile(kStatusFile) == (exitStatus != 2 && exitStatus != 3));
  FUZZ_CHECK(!fake.files().hasFile("/in/SEND.BAT"));
  if (exitStatus == 3) {
    const std::string& job = fake.interpreter().jobs()[0].content;
    constexpr std::string_view kCommand = "BGFAX /SEND ";
    FUZZ_CHECK(job.starts_with(kCommand));
    FUZZ_CHECK(job.ends_with(std::string(" ") + kDestination + "\r\n"));
    std::string_view name(job.data() + kCommand.size(),
                          job.size() - kCommand.size() - std::string_view(kDestination).size() - 2);
    for (unsigned char byte : name) FUZZ_CHECK(isSafeNameByte(byte));
    FUZZ_CHECK(job.find('\n') == job.size() - 1);
  }
  if (exitStatus == 2 || exitStatus == 3) {
    std::string_view record = exitStatus == 2 ? " was not forwarded\r\n" : " was forwarded \r\n";
    FUZZ_CHECK(fake.files().fileBytes(kLog).substr(kKept.size()).starts_with("Fax file "));
    FUZZ_CHECK(fake.files().fileBytes(kLog).ends_with(record));
  }
  return 0;
}
