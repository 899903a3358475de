/*
 * Collects findings in sections and turns them into text and an exit status. add puts each finding
 * into the section begun last, and renderReport walks the sections in that order before it writes
 * a closing line. The exit status and the closing line both rest on count, so they agree about the
 * worst finding.
 */
#include "check/report.h"

namespace meridox::check {

namespace {

constexpr const char* kYellow = "\x1b[33m";
constexpr const char* kBoldRed = "\x1b[1;31m";
constexpr const char* kPlain = "\x1b[0m";

// Anything but one takes the plural, zero included: "1 error", "0 warnings".
std::string counted(std::size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

std::string painted(const std::string& text, const char* colour, bool on) {
  return on ? colour + text + kPlain : text;
}

}  // namespace

void Report::beginSection(std::string title) { sections_.push_back({std::move(title), {}}); }

void Report::add(Severity severity, Topic topic, std::string text) {
  // back() needs a section, so a finding that comes first gets one without a title, and
  // renderReport prints no heading for it.
  if (sections_.empty()) beginSection("");
  sections_.back().findings.push_back({severity, topic, std::move(text)});
}

std::vector<Finding> Report::about(Topic topic) const {
  std::vector<Finding> found;
  for (const Section& section : sections_) {
    for (const Finding& finding : section.findings) {
      if (finding.topic == topic) found.push_back(finding);
    }
  }
  return found;
}

std::size_t Report::count(Severity severity) const {
  std::size_t n = 0;
  for (const Section& section : sections_) {
    // The comparison adds 1 when it is true and 0 when not.
    for (const Finding& finding : section.findings) n += finding.severity == severity;
  }
  return n;
}

// One error outweighs any number of warnings; infos and notes leave the status at 0.
int Report::exitStatus() const {
  if (count(Severity::kError) > 0) return 2;
  return count(Severity::kWarning) > 0 ? 1 : 0;
}

std::string renderReport(const Report& report, bool colour) {
  std::string text;
  for (const Section& section : report.sections()) {
    // Puts the blank line between sections, not before the first.
    if (!text.empty()) text += "\n";
    if (!section.title.empty()) text += section.title + "\n";
    for (const Finding& finding : section.findings) {
      switch (finding.severity) {
        case Severity::kInfo:
          text += "  " + finding.text + "\n";
          break;
        case Severity::kNote:
          text += "  note: " + finding.text + "\n";
          break;
        case Severity::kWarning:
          // The indent stays outside the colour codes, so the text lines up the same with and
          // without them.
          text += "  " + painted("warning: " + finding.text, kYellow, colour) + "\n";
          break;
        case Severity::kError:
          text += "  " + painted("error: " + finding.text, kBoldRed, colour) + "\n";
          break;
      }
    }
  }
  std::size_t errors = report.count(Severity::kError);
  std::size_t warnings = report.count(Severity::kWarning);
  text += "\n";
  if (errors > 0) {
    text += painted(counted(errors, "error") + ", " + counted(warnings, "warning") +
                        ": a run with this setup would end in an error.",
                    kBoldRed, colour);
  } else if (warnings > 0) {
    text += painted(counted(warnings, "warning") + ", no error.", kYellow, colour);
  } else {
    text += "No problem found.";
  }
  return text + "\n";
}

}  // namespace meridox::check
