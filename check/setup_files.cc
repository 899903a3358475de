/*
 * Opens setup files through the file system it is given and turns a refusal into a sentence for
 * the report. The error number caught in open() goes to why(), which answers from the number alone
 * where that is enough and otherwise looks at the name through the probe. That look comes after
 * the failure, so the sentence describes the file as it stands then, not as it was when the call
 * failed.
 */
#include "check/setup_files.h"

#include "check/dry_run_platform.h"
#include "platform/run_error.h"

namespace meridox::check {

// On success `why` keeps whatever it held before, so callers must go by the returned pointer or by
// `failure`.
std::unique_ptr<InputFile> SetupFiles::open(const std::string& path, Sharing sharing, int& failure,
                                            std::string& why) {
  failure = 0;
  try {
    return files_.openForReading(path, sharing);
  } catch (const RunError& refused) {
    failure = refused.number();
    // An empty name is passed on as it is, not resolved against the start directory. `this->` is
    // needed because the parameter hides the method of the same name.
    why = this->why(path.empty() ? path : full(path), failure);
  } catch (const NotRead& notRead) {
    // -1 is not an error number that why() knows, so the sentence is built here.
    failure = -1;
    why = notRead.path + " is " + notRead.what +
          ": a run reads it as it comes; the check does "
          "not read it";
  }
  return nullptr;
}

std::string SetupFiles::why(const std::string& full, int number) const {
  switch (number) {
    case err::kBadFileNameOrNumber:
      return "the name is empty";
    case err::kBadFileName:
      return "the name " + full + " holds a wildcard (* or ?) or is too long";
    case err::kFileNotFound:
      return whyNotFound(full);
    case err::kPathNotFound:
      return whyNoPath(full);
    case err::kPathFileAccessError:
      return whyRefused(full);
    case err::kPermissionDenied:
      return full + " is on a read-only file system or in use";
    case err::kDeviceIoError:
      // Append-only is the one cause looked for under this number; whyRefused() shares its
      // wording.
      if (probe_.look(full).appendOnly) return appendOnly(full);
      return full + " fails as a device would";
    case err::kFileAlreadyOpen:
      return full + " is open in the run itself";
    default:
      return full + " cannot be used";
  }
}

std::string SetupFiles::whyNotFound(const std::string& full) const {
  FileState look = probe_.look(full);
  if (look.link && look.kind == FileState::Kind::kMissing) {
    return full + " is a symbolic link to " + look.linkTarget +
           ", which is not there, nor the directory it would be made in";
  }
  return full + " does not exist";
}

// Looks no further up than the direct parent: for /a/b/c with both /a and /a/b missing, the text
// names /a/b.
std::string SetupFiles::whyNoPath(const std::string& full) const {
  FileState self = probe_.look(full);
  if (self.kind != FileState::Kind::kMissing) return full + " is not a directory";
  std::string parent = host_names::parentOf(full);
  FileState look = probe_.look(parent);
  // Only a directory to be entered is missing itself where its parent is there.
  if (look.kind == FileState::Kind::kDirectory) return "the directory " + full + " does not exist";
  return look.kind == FileState::Kind::kMissing ? "the directory " + parent + " does not exist"
                                                : parent + " is not a directory";
}

// The first match wins, so the order decides which cause is told when several hold. The link test
// leads, so a link is reported as a link whatever kind the look gives.
std::string SetupFiles::whyRefused(const std::string& full) const {
  FileState look = probe_.look(full);
  if (look.link) {
    return full + " is a symbolic link" +
           (look.linkTarget.empty() ? std::string() : " to " + look.linkTarget) +
           ", which a run never writes through";
  }
  if (look.kind == FileState::Kind::kDirectory) return full + " is a directory";
  if (look.kind == FileState::Kind::kOther) return full + " is " + look.description;
  if (look.readOnly && look.kind == FileState::Kind::kRegular) return full + " is read-only";
  if (look.immutable) return full + " is immutable: nobody may change or delete it";
  if (look.appendOnly) return appendOnly(full);
  if (look.links > 1) {
    return full + " has " + std::to_string(look.links) +
           " names: emptying it would empty the file under its other names too";
  }
  // Tested before plain foreign ownership, which would otherwise hide the sticky directory as the
  // reason.
  if (look.stickyOthers) {
    return full +
           " is another user's, in a sticky directory that is not this user's "
           "either: only they may delete it";
  }
  if (look.othersOwn) {
    return full +
           " is another user's, who could change it before a run uses it: a run "
           "writes its job and its lock only in files of its own";
  }
  // Reached when the look shows no cause, as when the name has gone missing since.
  return "access to " + full + " is refused";
}

std::string SetupFiles::appendOnly(const std::string& full) {
  return full + " is append-only: nobody may write it but at its end, nor delete it";
}

}  // namespace meridox::check
