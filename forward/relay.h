#pragma once

#include <memory>
#include <string>

#include "intake/fax_receipt.h"
#include "run/run_context.h"

namespace meridox {

/// The batch job that hands a fax to BGFAX, made in the inbound directory.
inline constexpr const char* kJobFileName = "SEND.BAT";

/// Hands the received fax to BGFAX: enters the inbound directory (trimming
/// it), locks it for the hand-over, writes and runs the batch job with every
/// channel closed, and clears the screen. Returns the lock, which keeps
/// other runs' jobs out until deleteHandedOver lets it go.
[[nodiscard]] std::unique_ptr<Lock> relayFax(RunContext& run, const FaxReceipt& receipt);

/// Once the job has run: enters the inbound directory again, deletes the
/// status file and the job, and lets go of `jobLock`.
void deleteHandedOver(RunContext& run, std::unique_ptr<Lock> jobLock);

/// Deletes every file that matches the status-file setting.
void deleteStatusFile(RunContext& run);

/// The job's one line: the send command, the file name, spaces to the next
/// 14-column stop, the destination, CR LF.
std::string sendLine(const std::string& faxFileName, const std::string& forwardTarget);

/// Refuses (64) a file name with a byte that a command interpreter could
/// read as syntax: only letters, digits, ". - _", space and bytes from 0x80 pass.
void checkFaxFileName(const std::string& faxFileName);

}  // namespace meridox
