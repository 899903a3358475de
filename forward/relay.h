#pragma once

#include <memory>
#include <string>

#include "ground/run_context.h"
#include "intake/fax_receipt.h"

namespace meridox {

/// The batch job that hands a fax to BGFAX, made in the inbound directory.
inline constexpr const char* kJobFileName = "SEND.BAT";

/// What a hand-over leaves for its end: the directory current while the job
/// ran, and the lock that keeps other runs' jobs out of it.
struct HandOver {
  std::unique_ptr<DirectoryMark> jobDirectory;
  std::unique_ptr<Lock> jobLock;
};

/// Hands the received fax to BGFAX: enters the inbound directory (trimming
/// it), locks it for the hand-over, writes and runs the batch job with every
/// channel closed, and clears the screen. The lock keeps other runs' jobs
/// out until deleteHandedOver lets it go; a request to end the process is
/// held from the job's start until a step (asOneStep) lets it through.
[[nodiscard]] HandOver relayFax(RunContext& run, const FaxReceipt& receipt);

/// Once the job has run: makes its directory current again, deletes the
/// status file and the job there, and lets go of the lock.
void deleteHandedOver(RunContext& run, HandOver handOver);

/// Deletes every file that matches the status-file setting.
void deleteStatusFile(RunContext& run);

/// The job's one line: the send command, the file name, spaces to the next
/// 14-column stop, the destination, CR LF.
std::string sendLine(const std::string& faxFileName, const std::string& forwardTarget);

/// Refuses (64) a file name with a byte that a command interpreter could
/// read as syntax: only letters, digits, ". - _", space and bytes from 0x80 pass.
void checkFaxFileName(const std::string& faxFileName);

}  // namespace meridox
