#include "run/channels.h"

namespace meridox {

namespace {

// Small enough that a long line still shows a full disk before the close.
constexpr std::size_t kWriteBuffer = 4096;

}  // namespace

void Channels::claim(int channel, const std::string& path) {
  gate_.enter("open");
  files_.checkName(path);
  if (isOpen(channel)) throw RunError(err::kFileAlreadyOpen);
}

void Channels::openForReading(int channel, const std::string& path, Sharing sharing) {
  claim(channel, path);
  Channel opened;
  opened.input = files_.openForReading(path, sharing);
  opened.reader.emplace(*opened.input);
  open_.emplace(channel, std::move(opened));
}

std::string Channels::readTextItem(int channel) {
  gate_.enter("read");
  auto it = open_.find(channel);
  if (it == open_.end() || !it->second.reader) throw RunError(err::kBadFileNameOrNumber);
  return it->second.reader->readTextItem();
}

void Channels::openForAppend(int channel, const std::string& path,
                             const std::function<std::uint64_t(OutputFile&)>& choosePosition) {
  claim(channel, path);
  Channel opened;
  opened.output = files_.openForUpdate(path);
  opened.position = choosePosition(*opened.output);
  open_.emplace(channel, std::move(opened));
}

void Channels::createForWriting(int channel, const std::string& path) {
  claim(channel, path);
  Channel opened;
  opened.output = files_.createForWriting(path);
  open_.emplace(channel, std::move(opened));
}

void Channels::write(int channel, std::string_view text) {
  gate_.enter("write");
  auto it = open_.find(channel);
  if (it == open_.end() || !it->second.output) throw RunError(err::kBadFileNameOrNumber);
  Channel& target = it->second;
  target.pending.append(text);
  if (target.pending.size() < kWriteBuffer) return;
  try {
    writeOut(target);
  } catch (const RunError&) {
    // A channel whose buffer cannot be written is of no further use.
    open_.erase(it);
    throw;
  }
}

bool Channels::isOpen(int channel) const { return open_.count(channel) > 0; }

void Channels::writeOut(Channel& channel) {
  if (channel.pending.empty()) return;
  channel.output->writeAt(channel.position, channel.pending);
  channel.position += channel.pending.size();
  channel.pending.clear();
}

void Channels::closeFirst() {
  gate_.enter("close");
  auto node = open_.extract(open_.begin());
  Channel& channel = node.mapped();
  if (!channel.output) return;
  try {
    writeOut(channel);
  } catch (const RunError&) {
    try {
      channel.output->close();
    } catch (const RunError&) {
      // The write-out failure is the one to report.
    }
    throw;
  }
  channel.output->close();
}

void Channels::closeAll() {
  while (!open_.empty()) closeFirst();
}

bool Channels::closeAllReporting(const std::function<void(const RunError&)>& report) {
  bool clean = true;
  while (!open_.empty()) {
    try {
      closeFirst();
    } catch (const RunError& failure) {
      clean = false;
      report(failure);
    }
  }
  return clean;
}

}  // namespace meridox
