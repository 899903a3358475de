#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace meridox::check {

/// How much a finding matters: a warning is likely a mistake, an error means
/// that a run with this setup would end in an error.
enum class Severity { kInfo, kNote, kWarning, kError };

/// What a finding is about, so that tests and tools need not parse the text.
enum class Topic {
  kSummary,
  // the configuration file
  kConfigUnreadable,
  kSetting,
  kMissingSettings,
  kShiftedSetting,
  kLineFeedOnly,
  kCtrlZ,
  kTextAfterNinth,
  kBackslashPath,
  kNoTrailingSlash,
  kEmptyTarget,
  // the files opened at start-up
  kLogFile,
  kStatusFile,
  kHoldListUnreadable,
  // what each road does
  kRoadStep,
  kRoadFailure,
  kDeletesAnotherFile,
  kLogElsewhere,
  kJobOverwritten,
  // the hold list
  kHoldSummary,
  kNoEndMarker,
  kEndNotReached,
  kAfterEndMarker,
  kPastLimit,
  kLookAlikeEnd,
  kDuplicate,
  kBlankInEntry,
  kEntryTooLong,
  kEmptyEntry,
  kByteOrderMark,
  // the command interpreter
  kInterpreter,
  // the directories that another user can change
  kOthersMayWrite,
  // one received fax
  kStatusSample,
  kCutField,
  kDecision,
  kJobLine,
  kLogRecord,
  kDeletion,
  kScreen,
  kRunEnd,
  kNotRead,
  kNotCheckable,
};

struct Finding {
  Severity severity;
  Topic topic;
  std::string text;
};

struct Section {
  std::string title;
  std::vector<Finding> findings;
};

/// What the check found, section by section.
class Report {
 public:
  /// Starts a section; the findings added next belong to it.
  void beginSection(std::string title);
  void add(Severity severity, Topic topic, std::string text);
  void info(Topic topic, std::string text) { add(Severity::kInfo, topic, std::move(text)); }
  void note(Topic topic, std::string text) { add(Severity::kNote, topic, std::move(text)); }
  void warn(Topic topic, std::string text) { add(Severity::kWarning, topic, std::move(text)); }
  void error(Topic topic, std::string text) { add(Severity::kError, topic, std::move(text)); }

  const std::vector<Section>& sections() const { return sections_; }
  /// Every finding about `topic`, in the order found.
  std::vector<Finding> about(Topic topic) const;
  bool has(Topic topic) const { return !about(topic).empty(); }
  std::size_t count(Severity severity) const;
  /// 0 when nothing is wrong, 1 for warnings only, 2 when a run would end in an error.
  int exitStatus() const;

 private:
  std::vector<Section> sections_;
};

/// The report as plain text, with warnings and errors in colour when `colour`.
std::string renderReport(const Report& report, bool colour);

}  // namespace meridox::check
