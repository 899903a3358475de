#include "forward/relay.h"

#include "platform/run_error.h"

namespace meridox {

namespace {

constexpr std::string_view kSendCommand = "BGFAX /SEND ";
constexpr std::size_t kPrintZone = 14;

bool isSafeNameByte(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_' || byte == ' ' ||
         byte >= 0x80;
}

// Only bytes from a space on move the print head.
std::size_t printedColumns(std::string_view text) {
  std::size_t columns = 0;
  for (unsigned char byte : text) columns += byte >= 0x20;
  return columns;
}

}  // namespace

void checkFaxFileName(const std::string& faxFileName) {
  for (unsigned char byte : faxFileName) {
    if (!isSafeNameByte(byte)) throw RunError(err::kBadFileName);
  }
}

std::string sendLine(const std::string& faxFileName, const std::string& forwardTarget) {
  std::string line(kSendCommand);
  line += faxFileName;
  line.append(kPrintZone - printedColumns(line) % kPrintZone, ' ');
  line += forwardTarget;
  line += "\r\n";
  return line;
}

void deleteStatusFile(RunContext& run) { run.deleteMatching(run.config().statusFilePath); }

HandOver relayFax(RunContext& run, const FaxReceipt& receipt) {
  checkFaxFileName(receipt.faxFileName);
  run.trimInboundDir();
  run.changeDirectory(run.config().inboundDir);
  HandOver handOver;
  // One run at a time may have a job in this directory.
  handOver.jobLock = run.lockCurrentDirectory();
  // On another drive the inbound directory did not become current: the job
  // is made, run and deleted where the current drive's directory is.
  handOver.jobDirectory = run.markCurrentDirectory();
  run.channels().createForWriting(kJobChannel, kJobFileName);
  run.channels().write(kJobChannel, sendLine(receipt.faxFileName, run.config().forwardTarget));
  run.channels().closeAll();
  run.runBatchJob(kJobFileName);
  run.console().clearScreen();
  return handOver;
}

void deleteHandedOver(RunContext& run, HandOver handOver) {
  // Where the job ran: a relative status file is found from there too.
  run.returnTo(*handOver.jobDirectory);
  deleteStatusFile(run);
  run.deleteMatching(kJobFileName);
  handOver.jobLock.reset();
}

}  // namespace meridox
