#include "ground/channels.h"

namespace meridox {

namespace {

// Small enough that a long line still shows a full disk before the close.
constexpr std::size_t kWriteBuffer = 4096;

// Reading one item is one step, yet an item may never end: every fill of the
// reader's buffer looks for a break.
class BreakCheckedInput final : public InputFile {
 public:
  BreakCheckedInput(std::unique_ptr<InputFile> file, StepGate& gate)
      : file_(std::move(file)), gate_(gate) {}
  std::size_t read(char* buffer, std::size_t size) override {
    gate_.checkBreak();
    return file_->read(buffer, size);
  }

 private:
  std::unique_ptr<InputFile> file_;
  StepGate& gate_;
};

}  // namespace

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

TextReader& Channels::readerFor(int channel) {
  gate_.enter("read");
  Channel* source = find(channel);
  if (source == nullptr || !source->reader) throw RunError(err::kBadFileNameOrNumber);
  return *source->reader;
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
  opened->input = std::make_unique<BreakCheckedInput>(files_.openForReading(path, sharing), gate_);
  opened->reader.emplace(*opened->input);
  add(std::move(opened));
}

std::uint64_t Channels::readTextItem(int channel, std::string& item, std::size_t most) {
  return readerFor(channel).readTextItem(item, most);
}

void Channels::openForAppend(int channel, const std::string& path, ChoosePosition choosePosition) {
  std::unique_ptr<Channel> opened = claim(channel, path);
  opened->append = files_.openForAppend(path);
  opened->choosePosition = std::move(choosePosition);
  add(std::move(opened));
}

void Channels::lock(int channel) {
  gate_.enter("lock");
  Channel* target = find(channel);
  if (target == nullptr || !target->append) throw RunError(err::kBadFileNameOrNumber);
  if (target->locked) return;
  target->locked = target->append->lock(gate_.breakDuringWait());
  // Where the text goes is known now: a file that will not take it there
  // is refused before anything is done on the record's account.
  if (target->choosePosition(*target->locked)) target->locked->checkOverwrite();
}

void Channels::createForWriting(int channel, const std::string& path) {
  std::unique_ptr<Channel> opened = claim(channel, path);
  opened->output = files_.createForWriting(path);
  add(std::move(opened));
}

void Channels::write(int channel, std::string_view text) {
  gate_.enter("write");
  Channel* target = find(channel);
  if (target == nullptr || !(target->output || target->append)) {
    throw RunError(err::kBadFileNameOrNumber);
  }
  target->pending.append(text);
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

void Channels::releaseLocks() {
  // Destroyed, not closed: letting go cannot fail, and this runs on a
  // failure's way to the trap.
  for (const auto& channel : open_) channel->locked.reset();
}

void Channels::writeOut(Channel& channel) {
  if (channel.pending.empty()) return;
  if (channel.append) {
    // The end is found only under the lock: another run may have appended
    // since the open. An append, not a write at the end found, lands after
    // what a writer without the lock adds meanwhile.
    std::unique_ptr<OutputFile> locked =
        channel.locked ? std::move(channel.locked) : channel.append->lock(gate_.breakDuringWait());
    if (std::optional<std::uint64_t> at = channel.choosePosition(*locked)) {
      locked->writeAt(*at, channel.pending);
    } else {
      locked->append(channel.pending);
    }
    channel.pending.clear();
    locked->close();
    return;
  }
  channel.output->writeAt(channel.position, channel.pending);
  channel.position += channel.pending.size();
  channel.pending.clear();
}

void Channels::closeFile(Channel& channel) {
  if (channel.locked) channel.locked->close();
  if (channel.append) {
    channel.append->close();
  } else if (channel.output) {
    channel.output->close();
  }
}

void Channels::closeFirst() {
  gate_.enter("close");
  std::unique_ptr<Channel> closing = std::move(open_.front());
  open_.erase(open_.begin());
  Channel& channel = *closing;
  try {
    writeOut(channel);
  } catch (const RunError&) {
    try {
      closeFile(channel);
    } catch (const RunError&) {
      // The write-out failure is the one to report.
    }
    throw;
  }
  closeFile(channel);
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
