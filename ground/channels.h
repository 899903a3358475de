#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ground/step_gate.h"
#include "ground/text_reader.h"
#include "platform/platform.h"
#include "platform/run_error.h"

namespace meridox {

/// The fixed file channels of a run.
inline constexpr int kStatusChannel = 1;
inline constexpr int kHoldListChannel = 3;
inline constexpr int kLogChannel = 6;
inline constexpr int kConfigChannel = 7;
inline constexpr int kJobChannel = 8;

/// The table of open files, known by channel number. Text written to a
/// channel is buffered and written out at the latest when it is closed;
/// every close is a close of all channels.
class Channels {
 public:
  Channels(FileSystem& files, StepGate& gate) : files_(files), gate_(gate) {}

  /// Opens an existing file for reading on `channel`: 52 or 64 for a bad name,
  /// 55 when the channel is in use, then the file system's refusals.
  void openForReading(int channel, const std::string& path, Sharing sharing);
  /// The next text item of a read channel.
  std::string readTextItem(int channel) {
    std::string item;
    readTextItem(channel, item);
    return item;
  }
  /// The same, into `item`, whose storage is reused.
  void readTextItem(int channel, std::string& item) {
    readTextItem(channel, item, TextReader::kWhole);
  }
  /// The same, keeping only the item's first `most` bytes in `item`; the
  /// whole item is still read. Returns the whole item's length.
  std::uint64_t readTextItem(int channel, std::string& item, std::size_t most);
  /// Where an append channel's text goes in the locked file: at a position
  /// inside it, or, given none, at its end as an append.
  using ChoosePosition = std::function<std::optional<std::uint64_t>(OutputFile&)>;
  /// Opens (creating when missing) a file for appending on `channel`. Its
  /// text is written out under the file's lock, where `choosePosition` says
  /// from the locked file then.
  void openForAppend(int channel, const std::string& path, ChoosePosition choosePosition);
  /// Takes the lock of the append channel `channel` now, as the step
  /// "lock", and keeps it until the channel is closed: its text is written
  /// out under it. A write where the text is to go that the file would
  /// refuse is refused here. 52 when it is not open for appending.
  void lock(int channel);
  /// Lets go of every lock that lock() took, keeping the channels open:
  /// nothing else may wait for a run that is failing.
  void releaseLocks();
  /// Creates or empties a file for writing on `channel`.
  void createForWriting(int channel, const std::string& path);
  /// Adds `text` to what `channel` writes; 52 when it is not open for writing.
  void write(int channel, std::string_view text);
  bool isOpen(int channel) const;

  /// Closes every open channel, writing out its buffer; a channel whose buffer
  /// cannot be written is released before the failure is raised.
  void closeAll();
  /// Closes every open channel; each failure is handed to `report` and the
  /// closing goes on. Returns whether every close succeeded.
  bool closeAllReporting(const std::function<void(const RunError&)>& report);

 private:
  struct Channel {
    int number = 0;
    std::unique_ptr<InputFile> input;
    std::optional<TextReader> reader;
    std::unique_ptr<OutputFile> output;
    std::unique_ptr<AppendFile> append;
    std::unique_ptr<OutputFile> locked;  ///< the append file's lock, once taken
    ChoosePosition choosePosition;
    std::uint64_t position = 0;
    std::string pending;
  };

  /// A new, not yet added channel numbered `channel`, once the name and the
  /// number may be used.
  std::unique_ptr<Channel> claim(int channel, const std::string& path);
  void add(std::unique_ptr<Channel> opened);
  /// The open channel `channel`, or nullptr.
  Channel* find(int channel) const;
  /// The reader of `channel` for one item's step; 52 when it is not open
  /// for reading.
  TextReader& readerFor(int channel);
  void remove(const Channel* channel);
  /// Writes out and closes the lowest open channel, which is gone afterwards
  /// whatever happens.
  void closeFirst();
  void writeOut(Channel& channel);
  static void closeFile(Channel& channel);

  FileSystem& files_;
  StepGate& gate_;
  /// In rising channel order; a run has a handful at most.
  std::vector<std::unique_ptr<Channel>> open_;
};

}  // namespace meridox
