#pragma once

#include <string>

#include "ground/channels.h"
#include "intake/fax_receipt.h"
#include "testing/fake_platform.h"

namespace meridox::test {

/// What a run cuts from a status file whose bytes are `text`.
inline FaxReceipt receiptReadBack(const std::string& text) {
  fake::FakePlatform fake;
  fake.files().addFile("/STATUS.RCV", text);
  StepGate gate(fake.platform().terminal);
  Channels channels(fake.platform().files, gate);
  openStatusFile(channels, "/STATUS.RCV");
  FaxReceipt receipt = readFaxReceipt(channels);
  channels.closeAll();
  return receipt;
}

}  // namespace meridox::test
