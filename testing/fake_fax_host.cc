#include "testing/fake_fax_host.h"

#include <cerrno>
#include <system_error>

#include "platform/error_text.h"

namespace meridox::fake {

namespace {

class NotedLock final : public Lock {
 public:
  NotedLock(std::vector<std::string>& calls, std::string path)
      : calls_(calls), path_(std::move(path)) {}
  ~NotedLock() override { calls_.push_back("unlock " + path_); }

 private:
  std::vector<std::string>& calls_;
  std::string path_;
};

}  // namespace

bool FakeFaxHost::taken(const std::string& path) const {
  return files_.files().hasFile(path) || files_.files().hasDirectory(path);
}

void FakeFaxHost::needParent(const std::string& path) const {
  const std::string parent = path.substr(0, path.rfind('/'));
  if (!parent.empty() && !files_.files().hasDirectory(parent)) {
    throw HostError(ENOENT, "cannot create " + path);
  }
}

FaxHost::Kind FakeFaxHost::kindOf(const std::string& path) {
  if (files_.files().hasFile(path)) return Kind::kFile;
  return files_.files().hasDirectory(path) ? Kind::kDirectory : Kind::kMissing;
}

std::string FakeFaxHost::readFile(const std::string& path) {
  if (!files_.files().hasFile(path)) {
    throw HostError(ENOENT, "cannot open " + path);
  }
  return files_.files().fileBytes(path);
}

bool FakeFaxHost::publishNew(const std::string& path, std::string_view bytes) {
  calls.push_back("publish " + path);
  if (taken(path)) return false;
  needParent(path);
  files_.files().addFile(path, std::string(bytes));
  if (path.rfind("/scratch/", 0) == 0) scratchFiles_.push_back(path);
  return true;
}

bool FakeFaxHost::linkOrCopy(const std::string& from, const std::string& to) {
  calls.push_back("link " + from + " " + to);
  if (taken(to)) return false;
  needParent(to);
  files_.files().addFile(to, readFile(from));
  return true;
}

bool FakeFaxHost::moveNew(const std::string& from, const std::string& to) {
  calls.push_back("move " + from + " " + to);
  if (taken(to)) return false;
  needParent(to);
  files_.files().addFile(to, readFile(from));
  files_.files().deleteForTest(from);
  return true;
}

void FakeFaxHost::makeDirectory(const std::string& path) { files_.files().addDirectory(path); }

bool FakeFaxHost::removeFile(const std::string& path) {
  calls.push_back("remove " + path);
  if (!files_.files().hasFile(path)) return false;
  files_.files().deleteForTest(path);
  return true;
}

std::string FakeFaxHost::makeScratchDirectory() {
  const std::string path = "/scratch/" + std::to_string(++scratchCount_);
  files_.files().addDirectory(path);
  return path;
}

void FakeFaxHost::removeScratchDirectory(const std::string& path) {
  calls.push_back("scrap " + path);
  for (const std::string& file : scratchFiles_) {
    if (file.rfind(path + "/", 0) == 0) files_.files().deleteForTest(file);
  }
}

std::unique_ptr<Lock> FakeFaxHost::lockFile(const std::string& path) {
  needParent(path);
  if (!files_.files().hasFile(path)) files_.files().addFile(path, "");
  calls.push_back("lock " + path);
  return std::make_unique<NotedLock>(calls, path);
}

std::string FakeFaxHost::findProgram(const std::string& name) {
  return installed.count(name) > 0 ? "/usr/bin/" + name : "";
}

ProgramEnd FakeFaxHost::runProgram(const ProgramStart& start) {
  std::string noted = "run";
  for (const std::string& word : start.argv) noted += " " + word;
  calls.push_back(noted + " in " +
                  (start.directory.empty() ? files_.files().cwd() : start.directory));
  if (!programs) return {false, -1, 0, "no such file or directory"};
  return programs(start);
}

void FakeFaxHost::log(std::string_view ident, std::string_view line, bool error) {
  std::string noted =
      std::string(error ? "error " : "log ") + std::string(ident) + ": " + std::string(line);
  calls.push_back(noted);
  logged.push_back(noted);
}

}  // namespace meridox::fake
