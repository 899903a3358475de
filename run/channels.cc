/*
 * Keeps the open channels in a list sorted by number and passes reads and buffered writes on to
 * their files. Opening claims a Channel, attaches its file and only then adds it to the list, so a
 * failed open leaves the list as it was. Written text gathers in the channel and goes out when the
 * buffer limit is reached or the channel closes.
 */
#include "run/channels.h"

namespace meridox {

namespace {

// Small enough that a long line still shows a full disk before the close.
constexpr std::size_t kWriteBuffer = 4096;

}  // namespace

// The name is checked before the number, so a name that checkName rejects is reported even if the
// channel is already open.
std::unique_ptr<Channels::Channel> Channels::claim(int channel, const std::string& path) {
  gate_.enter("open");
  files_.checkName(path);
  if (isOpen(channel)) throw RunError(err::kFileAlreadyOpen);
  auto claimed = std::make_unique<Channel>();
  claimed->number = channel;
  return claimed;
}

void Channels::add(std::unique_ptr<Channel> opened) {
  auto at = open_.begin();
  while (at != open_.end() && (*at)->number < opened->number) ++at;
  open_.insert(at, std::move(opened));
}

Channels::Channel* Channels::find(int channel) const {
  for (const auto& open : open_) {
    if (open->number == channel) return open.get();
  }
  return nullptr;
}

void Channels::remove(const Channel* channel) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->get() == channel) {
      open_.erase(it);
      return;
    }
  }
}

void Channels::openForReading(int channel, const std::string& path, Sharing sharing) {
  std::unique_ptr<Channel> opened = claim(channel, path);
  opened->input = files_.openForReading(path, sharing);
  opened->reader.emplace(*opened->input);
  add(std::move(opened));
}

std::uint64_t Channels::readTextItem(int channel, std::string& item, std::size_t most) {
  gate_.enter("read");
  Channel* source = find(channel);
  if (source == nullptr || !source->reader) throw RunError(err::kBadFileNameOrNumber);
  return source->reader->readTextItem(item, most);
}

void Channels::openForAppend(int channel, const std::string& path,
                             const std::function<std::uint64_t(OutputFile&)>& choosePosition) {
  std::unique_ptr<Channel> opened = claim(channel, path);
  opened->output = files_.openForUpdate(path);
  // Runs before the channel is listed: if it throws, the number stays free.
  opened->position = choosePosition(*opened->output);
  add(std::move(opened));
}

void Channels::createForWriting(int channel, const std::string& path) {
  std::unique_ptr<Channel> opened = claim(channel, path);
  opened->output = files_.createForWriting(path);
  add(std::move(opened));
}

void Channels::write(int channel, std::string_view text) {
  gate_.enter("write");
  Channel* target = find(channel);
  if (target == nullptr || !target->output) throw RunError(err::kBadFileNameOrNumber);
  target->pending.append(text);
  // 4095 pending bytes still wait; one more sends all 4096 out in a single write.
  if (target->pending.size() < kWriteBuffer) return;
  try {
    writeOut(*target);
  } catch (const RunError&) {
    // A channel whose buffer cannot be written is of no further use.
    remove(target);
    throw;
  }
}

bool Channels::isOpen(int channel) const { return find(channel) != nullptr; }

void Channels::writeOut(Channel& channel) {
  if (channel.pending.empty()) return;
  // Position and pending text change only after this returns, so a throw leaves both as they were.
  channel.output->writeAt(channel.position, channel.pending);
  channel.position += channel.pending.size();
  channel.pending.clear();
}

void Channels::closeFirst() {
  gate_.enter("close");
  // The list must not be empty. The channel leaves it before its file is touched, so a failing
  // write or close is not met again by the loops below.
  std::unique_ptr<Channel> closing = std::move(open_.front());
  open_.erase(open_.begin());
  Channel& channel = *closing;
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

// Stops at the first failure, with the higher-numbered channels still open; closeAllReporting
// reports it and goes on.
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
