// The checker's dry run beside the real program: for each hostile setup the
// exit status and every file's change must be what the check foretold.

#include <gmock/gmock.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "check/check_setup.h"
#include "check/dry_run_platform.h"
#include "platform/platform.h"
#include "testing/child_run.h"
#include "testing/differential.h"
#include "testing/file_attributes.h"
#include "testing/setup_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro of its own, so testing that macro is enough
// here.
#define MERIDOX_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature instead. The question sits in a nested #if because a
// compiler without __has_feature could not parse the call, even behind a defined() test on the
// same line.
#define MERIDOX_ADDRESS_SANITIZER 1
#endif
#endif

namespace meridox::check {
namespace {

#ifdef MERIDOX_ADDRESS_SANITIZER
// As a constant rather than a macro, this lets a test ask with a plain if, so the code behind it
// is compiled in either build.
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace fs = std::filesystem;

using test::contents;
using test::described;

// A PATH that finds only what the test placed: "$TOOLS" stands for a
// directory of the test's own, empty, where the machine's BGFAX is never found.
std::string searched(std::string path) {
  const std::string token = "$TOOLS";
  // The search goes on from where the directory was put in, so it ends because that directory's
  // name does not hold the token. Colons around the token stay: ":$TOOLS" keeps its empty first
  // entry, which a PATH search takes as the current directory.
  for (std::size_t at = path.find(token); at != std::string::npos; at = path.find(token, at)) {
    path.replace(at, token.size(), test::toolDirectory());
  }
  return path;
}

// "@" stands for the tree's root.
std::string placed(std::string text, const std::string& root) {
  // With root "/tmp/t", "@/bin" is matched at 0 and becomes "/tmp/t/bin"; the search then goes on
  // from 6, behind the root. Without that step an "@" in the root's own name would be replaced
  // again without end.
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 1, root);
    at += root.size();
  }
  return text;
}

// One case of the differential test, filled by position. A member left off at the end gets its
// default, but a "{}" written for settings or tree makes an empty std::function, not the default
// lambda, so both are tested before they are called.
struct Hostile {
  const char* name;
  // Changes the fixture's fields, such as the paths, the hold list or the configuration text,
  // while they can still affect what install() lays down.
  std::function<void(SetupTest&)> settings = [](SetupTest&) {};  ///< before the installation
  // Works on the files themselves, once the status file and the fax image are written and before
  // the tree changes hands, so it may replace, remove or re-mode either of them.
  std::function<void(SetupTest&)> tree = [](SetupTest&) {};      ///< after it
  // Goes into the status file and so picks the road: 555 010 0198 is forwarded, while the cases
  // that give 555 010 0199 are after the hold road.
  std::string senderId = "555 010 0198";                         ///< not listed
  // Left out of the hand-over, so that to the run's user these belong to somebody else. A case
  // that names any is skipped unless the test runs as root.
  std::vector<std::string> keptByRoot = {};                      ///< relative names
  /// "" unsets it; else the stand-in's; "@" stands for the tree's root.
  std::optional<std::string> comspec = std::nullopt;
  /// "$TOOLS" stands for a directory of the test's own, with no program in it.
  std::string path = "$TOOLS";
  /// Set once the tree is the unprivileged user's, relative names.
  std::vector<std::pair<std::string, test::FileAttribute>> attributes = {};
  /// The status file is not there for the check, which makes the fax up;
  /// BGFAX writes it before the run.
  bool madeUp = false;
  /// What the check's report says, "@" for the root; nothing is asked when empty.
  std::string told = "";
  // GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
  // otherwise dump the bytes of the struct.
  friend void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }
};

// GoogleTest builds a new fixture object for each case, so paths and texts changed by one case's
// settings do not reach the next.
class DifferentialTest : public SetupTest, public ::testing::WithParamInterface<Hostile> {};

// The dry run comes first, in a child process, and changes nothing on disk; the real program then
// runs on the same tree. Both results are put into one text form, the exit status followed by the
// files, and compared as strings. The order matters, because the real run alters the tree the
// check has to start from.
TEST_P(DifferentialTest, TheCheckForetellsWhatTheRunDoes) {
  const Hostile& c = GetParam();
  if (!c.keptByRoot.empty() && !test::runningAsRoot()) {
    GTEST_SKIP() << "needs root, to give the tree to another user but for what root keeps";
  }
  // Calling an empty std::function throws std::bad_function_call, and many cases pass "{}" here.
  if (c.settings) c.settings(*this);
  install();
  // Made for a made-up fax too: its text then goes to the dry run directly and reaches the disk
  // only before the real run.
  const std::string status = statusFile("RCV0042.FAX", c.senderId);
  if (!c.madeUp) tree.write("bgfax/STATUS.TXT", status);
  // The name is the one the status file gives, so the fax that is reported received is there to be
  // forwarded.
  tree.write("in/RCV0042.FAX", "fax image");
  if (c.tree) c.tree(*this);
  // GTEST_SKIP in a helper such as withoutItsLoader returns from that helper alone. Without this
  // test the body would go on with a half-made setup.
  if (IsSkipped()) return;
  std::vector<std::string> kept;
  for (const std::string& name : c.keptByRoot) kept.push_back(tree.path(name));
  // Comes after the case's own changes, so that files they add change hands as well, and before
  // the attributes, because an immutable or append-only file refuses a change of owner.
  test::handOverToUnprivileged(tree.root(), kept);
  // Declared in the test body so that the attributes stay in force through both the dry run and
  // the real run.
  std::vector<std::unique_ptr<test::ScopedAttribute>> scoped;
  for (const auto& [name, attribute] : c.attributes) {
    // Held by pointer, so that the vector can grow without moving or copying an attribute that is
    // already set.
    scoped.push_back(std::make_unique<test::ScopedAttribute>(tree.path(name), attribute));
    if (!scoped.back()->set()) {
      GTEST_SKIP() << "the file system, or this user, cannot set the attribute on " << name;
    }
  }

  // Three cases meet here: nullopt takes the fixture's interpreter, a text such as "@/bin/PLAIN"
  // gets the root put in, and "" stays empty, which leaves COMSPEC out of the environment below.
  std::string comspec = placed(c.comspec.value_or(this->comspec()), tree.root());
  const std::string path = searched(c.path);
  std::vector<std::string> env = {"PATH=" + path, "TZ=UTC"};
  if (!comspec.empty()) env.push_back("COMSPEC=" + comspec);
  // The starting point that the foretold effects are applied to, so it has to be taken before
  // anything runs.
  auto before = contents(tree.root());
  // The file is not on disk yet, but the real run will find it there. It is entered by hand so
  // that the forecast starts from the same files as that run, whether the file is deleted or left.
  if (c.madeUp) before[statusFilePath] = status;

  // The child runs as the unprivileged user, so that permissions and ownership answer the dry run
  // as they will answer the program. Its changes to the environment end with it; what comes back
  // is a string.
  std::string foretold = test::inUnprivilegedChild([&] {
    // An empty COMSPEC is unset rather than set to "", to match the real run, whose environment
    // then has no such entry at all.
    if (comspec.empty()) {
      ::unsetenv("COMSPEC");
    } else {
      ::setenv("COMSPEC", comspec.c_str(), 1);
    }
    ::setenv("PATH", path.c_str(), 1);
    // Made after the environment is set, so that the dry run's platform sees the PATH and COMSPEC
    // that the real program will be given.
    std::unique_ptr<FileSystem> files = makeHostFileSystem();
    const HostProbe probe;
    // The moment is fixed, and the report below is given the same one, so the forecast does not
    // depend on when the test runs.
    DryRunPlatform dry(*files, probe, tree.path("start"), {1996, 6, 15, 14, 3, 27, 10});
    if (c.madeUp) {
      // The setting may be relative, so its name is resolved from the start directory, where the
      // run begins, before the text is supplied under it.
      std::string key = probe.resolve(tree.path("start"), statusFilePath, false);
      dry.supply(key, key, status);
    }
    DryRunEnd end = dry.run();
    if (!end.exitStatus) return std::string("not foretold");
    // Applies the effects the dry run noted to the snapshot in memory, which gives the files as
    // they should be after a real run.
    auto after = test::foretold(before, dry.effects());
    std::string told;
    // The report comes from checkSetup, which works from the start directory on its own and not
    // from the dry run above, so the wording is tested along the path a user gets it by. Cases
    // that ask for no text skip this work.
    if (!c.told.empty()) {
      CheckOptions options;
      options.startDir = tree.path("start");
      options.now = {1996, 6, 15, 14, 3, 27, 10};
      told = renderReport(checkSetup(options), false);
    }
    return "exit " + std::to_string(*end.exitStatus) + "\n" + described(after, tree.root()) +
           "--\n" + told;
  });
  std::string told = foretold.substr(foretold.find("--\n") + 3);
  foretold.erase(foretold.find("--\n"));

  if (c.madeUp) {
    // Written only now, when the check has finished without it. The new file belongs to the test's
    // user, so the hand-over is repeated with the same exceptions; otherwise the run would meet
    // another user's status file.
    tree.write("bgfax/STATUS.TXT", status);
    test::handOverToUnprivileged(tree.root(), kept);
  }
  // Started in the directory the dry run began in and with the same PATH and COMSPEC, so a
  // difference in the results comes from the program or the forecast and not from the
  // surroundings.
  test::ProgramRun run =
      test::runProgram({test::reachableProgram(MERIDOX_BINARY)}, tree.path("start"), env);
  // Built in the same form as the forecast, so that one comparison covers the exit status and the
  // files together.
  std::string done = "exit " + std::to_string(run.exitStatus) + "\n" +
                     described(contents(tree.root()), tree.root());
  EXPECT_EQ(foretold, done) << "the run's output:\n" << run.output;
  if (!c.told.empty()) {
    // The expected text is a part of the report, with "@" turned into this run's root; the rest of
    // the report may change without failing the case.
    EXPECT_THAT(told, ::testing::HasSubstr(placed(c.told, tree.root())));
  }
}

void mode(SetupTest& t, const std::string& name, fs::perms perms) {
  // Replaces all the permission bits rather than adding to them, so a caller has to name each one
  // it wants kept. A symbolic link is followed to its target.
  fs::permissions(t.tree.path(name), perms);
}

// A file of the tree that root keeps, which the run's user may write all the same.
void everyoneMayWrite(SetupTest& t, const std::string& name) {
  // The bits come to 0666. For a file in keptByRoot the mode then refuses nothing, so a refusal by
  // the run has to rest on who owns the file.
  mode(t, name,
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
           fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
}

// A program anyone may run, whatever it holds.
void runnable(SetupTest& t, const std::string& name, const std::string& text) {
  // Written first and then given mode 0755, so the run's user may start it even when the file
  // stays with root.
  t.tree.write(name, text);
  mode(t, name,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec);
}

// A link whose ".." leads elsewhere than the name's text: link -> deep/sub.
void linkIntoDeep(SetupTest& t) {
  // Through this link the kernel takes "link/../in" to deep/in, because it goes up from deep/sub.
  // Folding the text alone would give in, beside the link.
  t.tree.makeDirectory("deep/sub");
  fs::create_directory_symlink(t.tree.path("deep/sub"), t.tree.path("link"));
}

// The script is there and may be executed, but the interpreter on its first line is not, so
// starting it fails even though the file itself passes an existence and permission test.
const char* const kNoShell = "#!/nonexistent/sh\nexit 0\n";

// A copy of a program of this machine whose program loader is not there:
// the last character of the loader's name is changed.
void withoutItsLoader(SetupTest& t) {
  // If the program cannot be opened the string stays empty, the search below finds nothing, and
  // the case is skipped.
  std::ifstream in("/bin/true", std::ios::binary);
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  // An ELF program holds its loader's path as a NUL-terminated string, such as
  // /lib64/ld-linux-x86-64.so.2. This finds the start of the last component, and the next line the
  // NUL that ends it.
  std::size_t loader = bytes.find("/ld-");
  std::size_t end = loader == std::string::npos ? loader : bytes.find('\0', loader);
  if (end == std::string::npos || end == loader) {
    GTEST_SKIP() << "/bin/true names no program loader";
  }
  // One byte is exchanged for another, so the file keeps its length and the offsets in its headers
  // still hold: "so.2" becomes "so.X". The test for 'X' makes sure that the byte really changes.
  bytes[end - 1] = bytes[end - 1] == 'X' ? 'Y' : 'X';
  runnable(t, "bin/TRUE", bytes);
}

// Each case's name becomes part of its test's name through the function at the end, so names must
// be unique and hold only letters, digits and underscores. A case without a told text is still
// compared by exit status and files.
INSTANTIATE_TEST_SUITE_P(
    Setups, DifferentialTest,
    ::testing::Values(
        Hostile{"Forwarded"}, Hostile{"Held", {}, {}, "555 010 0199"},
        Hostile{"ExistingLogEndingInCtrlZ",
                {},
                [](SetupTest& t) { t.tree.write("home/MERIDOX.LOG", "old record\r\n\x1a"); }},
        Hostile{"HoldListNobodyMayRead",
                {},
                [](SetupTest& t) { mode(t, "home/HOLD.LST", fs::perms::none); }},
        Hostile{"InboundDirectoryOthersMayNotList",
                {},
                [](SetupTest& t) {
                  // The bits come to 0733. The directory stays with root, so the run's user falls
                  // under the last 3: it may enter the directory and create or delete names in it,
                  // but may not list them.
                  mode(t, "in",
                       fs::perms::owner_all | fs::perms::group_write | fs::perms::group_exec |
                           fs::perms::others_write | fs::perms::others_exec);
                },
                "555 010 0198",
                {"in"}},
        Hostile{"RelativeStatusFileDeletedFromTheInboundDirectory",
                [](SetupTest& t) { t.statusFilePath = "../bgfax/STATUS.TXT"; }},
        Hostile{"ReadOnlyStatusFileOnTheHoldRoad",
                {},
                [](SetupTest& t) { mode(t, "bgfax/STATUS.TXT", fs::perms::owner_read); },
                "555 010 0199"},
        Hostile{"HomeDirectoryMissing", [](SetupTest& t) { t.homeDir = t.tree.path("nohome/"); }},
        Hostile{"LogDirectoryMissing",
                [](SetupTest& t) { t.logFilePath = t.tree.path("nolog/MERIDOX.LOG"); }},
        Hostile{
            "LogIsADirectory", {}, [](SetupTest& t) { t.tree.makeDirectory("home/MERIDOX.LOG"); }},
        Hostile{"ReadOnlyJobLeftOver",
                {},
                [](SetupTest& t) {
                  t.tree.write("in/SEND.BAT", "echo old\r\n");
                  // The mode is taken away after the text is written. The run's user owns this
                  // file and may write the directory, so the obstacle is the file's own read-only
                  // mode.
                  mode(t, "in/SEND.BAT", fs::perms::owner_read);
                }},
        Hostile{"JobNameIsALink",
                {},
                [](SetupTest& t) {
                  // Nothing is at home/elsewhere, so a write that followed the link would create
                  // that file, and the comparison of the tree would show it.
                  fs::create_symlink(t.tree.path("home/elsewhere"), t.tree.path("in/SEND.BAT"));
                },
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                false,
                "error 75 (Path/File access error) while creating @/in/SEND.BAT: @/in/SEND.BAT "
                "is a symbolic link to @/home/elsewhere, which a run never writes through"},
        Hostile{"JobNameIsAHardLink",
                {},
                [](SetupTest& t) {
                  // Both names lead to the same bytes, so writing the job in place would overwrite
                  // KEEP.TXT as well.
                  t.tree.write("home/KEEP.TXT", "another file's bytes\r\n");
                  fs::create_hard_link(t.tree.path("home/KEEP.TXT"), t.tree.path("in/SEND.BAT"));
                },
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                false,
                "error 75 (Path/File access error) while creating @/in/SEND.BAT: @/in/SEND.BAT "
                "has 2 names"},
        // Another user could change a job of theirs between its write and its run.
        Hostile{"JobLeftOverByAnotherUser",
                {},
                [](SetupTest& t) {
                  t.tree.write("in/SEND.BAT", "echo their job\r\n");
                  everyoneMayWrite(t, "in/SEND.BAT");
                },
                "555 010 0198",
                {"in/SEND.BAT"},
                std::nullopt,
                "/usr/bin:/bin",
                {},
                false,
                "error 75 (Path/File access error) while creating @/in/SEND.BAT: @/in/SEND.BAT "
                "is another user's"},
        // The same for the file a run locks its hand-over on.
        Hostile{"HandOverLockOfAnotherUser",
                {},
                [](SetupTest& t) {
                  // Empty and writable by everyone, so neither its content nor its mode stands in
                  // the way of the lock; the owner is what differs.
                  t.tree.write("in/.SEND.LCK", "");
                  everyoneMayWrite(t, "in/.SEND.LCK");
                },
                "555 010 0198",
                {"in/.SEND.LCK"},
                std::nullopt,
                "/usr/bin:/bin",
                {},
                false,
                "error 75 (Path/File access error) while locking @/in/.SEND.LCK: @/in/.SEND.LCK "
                "is another user's"},
        Hostile{"HandOverLockIsALink",
                {},
                [](SetupTest& t) {
                  // The link dangles here too, so opening the lock through it with leave to create
                  // would make a file in the home directory.
                  fs::create_symlink(t.tree.path("home/elsewhere"), t.tree.path("in/.SEND.LCK"));
                }},
        Hostile{"InboundDirectoryNotWritable",
                {},
                [](SetupTest& t) {
                  // The bits come to 0500: the owner may enter and list the directory, but can
                  // neither create the job in it nor delete anything from it.
                  mode(t, "in", fs::perms::owner_read | fs::perms::owner_exec);
                }},
        // Appended to at its end, as an append-only file may be.
        Hostile{"LogIsAppendOnly",
                {},
                [](SetupTest& t) { t.tree.write("home/MERIDOX.LOG", "old record\r\n"); },
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {{"home/MERIDOX.LOG", test::FileAttribute::kAppendOnly}},
                false,
                "a run ends with exit 3 (forwarded)"},
        // Written over its Ctrl-Z, which an append-only file refuses.
        Hostile{"LogIsAppendOnlyAndEndsInCtrlZ",
                {},
                [](SetupTest& t) { t.tree.write("home/MERIDOX.LOG", "old record\r\n\x1a"); },
                "555 010 0199",
                {},
                std::nullopt,
                "$TOOLS",
                {{"home/MERIDOX.LOG", test::FileAttribute::kAppendOnly}},
                false,
                "error 57 (Device I/O error) while writing @/home/MERIDOX.LOG: "
                "@/home/MERIDOX.LOG is append-only"},
        // The same on the forward road: refused once the log is locked, before
        // the status file and the job are deleted.
        Hostile{"LogIsAppendOnlyAndEndsInCtrlZOnTheForwardRoad",
                {},
                [](SetupTest& t) { t.tree.write("home/MERIDOX.LOG", "old record\r\n\x1a"); },
                "555 010 0198",
                {},
                std::nullopt,
                "/usr/bin:/bin",
                {{"home/MERIDOX.LOG", test::FileAttribute::kAppendOnly}},
                false,
                "error 57 (Device I/O error) while writing @/home/MERIDOX.LOG: "
                "@/home/MERIDOX.LOG is append-only: nobody may write it but at its end, nor "
                "delete it (the fax has been handed to BGFAX by then)"},
        Hostile{"StatusFileIsImmutable",
                {},
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {{"bgfax/STATUS.TXT", test::FileAttribute::kImmutable}},
                false,
                "error 75 (Path/File access error) while deleting @/bgfax/STATUS.TXT: "
                "@/bgfax/STATUS.TXT is immutable: nobody may change or delete it (the fax has "
                "been handed to BGFAX by then)"},
        Hostile{"StatusFileIsImmutableOnTheHoldRoad",
                {},
                {},
                "555 010 0199",
                {},
                std::nullopt,
                "$TOOLS",
                {{"bgfax/STATUS.TXT", test::FileAttribute::kImmutable}}},
        Hostile{"StatusFileInAnAppendOnlyDirectory",
                {},
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {{"bgfax", test::FileAttribute::kAppendOnly}}},
        Hostile{"AnotherUsersStatusFileInAStickyDirectory",
                {},
                [](SetupTest& t) { mode(t, "bgfax", fs::perms::all | fs::perms::sticky_bit); },
                "555 010 0198",
                {"bgfax", "bgfax/STATUS.TXT"},
                std::nullopt,
                "$TOOLS",
                {},
                false,
                "error 75 (Path/File access error) while deleting @/bgfax/STATUS.TXT: "
                "@/bgfax/STATUS.TXT is another user's, in a sticky directory"},
        Hostile{"LogIsADanglingLinkIntoAMissingDirectory",
                {},
                [](SetupTest& t) {
                  // The nolog directory is never made, so a log cannot be created through the link
                  // either.
                  fs::create_symlink(t.tree.path("nolog/MERIDOX.LOG"),
                                     t.tree.path("home/MERIDOX.LOG"));
                },
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                false,
                "error 53 (File not found) while opening @/home/MERIDOX.LOG: @/home/MERIDOX.LOG "
                "is a symbolic link to @/nolog/MERIDOX.LOG, which is not there"},
        Hostile{"LogIsADanglingLinkIntoADirectoryThatIsThere",
                {},
                [](SetupTest& t) {
                  // The counterpart of the case above: the log itself is missing, but its
                  // directory is there, so opening through the link can create logs/MERIDOX.LOG.
                  t.tree.makeDirectory("logs");
                  fs::create_symlink(t.tree.path("logs/MERIDOX.LOG"),
                                     t.tree.path("home/MERIDOX.LOG"));
                }},
        Hostile{"ComspecWithoutAHashBangLine",
                {},
                [](SetupTest& t) { runnable(t, "bin/PLAIN", "exit 0\n"); },
                "555 010 0198",
                {},
                "@/bin/PLAIN",
                "$TOOLS",
                {},
                false,
                "error 5 (Illegal function call) while starting the command interpreter for "
                "SEND.BAT: COMSPEC names \"@/bin/PLAIN\", which cannot be run from @/in (@/bin/PLAIN "
                "is no program the system can start"},
        Hostile{"ComspecWithAMissingInterpreter",
                {},
                [](SetupTest& t) { runnable(t, "bin/SCRIPT", kNoShell); },
                "555 010 0198",
                {},
                "@/bin/SCRIPT",
                "$TOOLS",
                {},
                false,
                "its interpreter /nonexistent/sh cannot be started"},
        // The kernel starts a script it may run but not read; only its shell then
        // fails, which a run does not look at.
        Hostile{"ComspecThatMayBeRunButNotRead",
                {},
                [](SetupTest& t) {
                  runnable(t, "bin/SECRET", "#!/bin/sh\nexit 0\n");
                  // Narrows the 0755 that runnable() gave to 0711. With the file kept by root, the
                  // run's user is left with the execute bit alone.
                  mode(t, "bin/SECRET",
                       fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
                },
                "555 010 0198",
                {"bin/SECRET"},
                "@/bin/SECRET",
                "$TOOLS",
                {},
                false,
                "note: COMSPEC names \"@/bin/SECRET\": whether the system can start it shows only "
                "when it does (@/bin/SECRET may be run but not read here)"},
        Hostile{"ComspecWhoseProgramLoaderIsMissing",
                {},
                withoutItsLoader,
                "555 010 0198",
                {},
                "@/bin/TRUE",
                "$TOOLS",
                {},
                false,
                "its program loader /"},
        Hostile{"ComspecNotExecutable",
                {},
                [](SetupTest& t) { t.tree.write("bin/TEXT", "#!/bin/sh\nexit 0\n"); },
                "555 010 0198",
                {},
                "@/bin/TEXT"},
        Hostile{"ComspecIsADirectory", {}, {}, "555 010 0198", {}, "@/bin"},
        Hostile{"ComspecRelativeFoundInTheInboundDirectory",
                {},
                [](SetupTest& t) { runnable(t, "in/COMMAND", "#!/bin/sh\nexit 0\n"); },
                "555 010 0198",
                {},
                "./COMMAND"},
        Hostile{"ComspecRelativeOnlyBesideTheSettings",
                {},
                [](SetupTest& t) { runnable(t, "start/COMMAND", "#!/bin/sh\nexit 0\n"); },
                "555 010 0198",
                {},
                "./COMMAND"},
        Hostile{"ComspecFoundThroughAnEmptyPathEntry",
                {},
                [](SetupTest& t) { runnable(t, "in/COMMAND", "#!/bin/sh\nexit 0\n"); },
                "555 010 0198",
                {},
                "COMMAND",
                ":$TOOLS"},
        Hostile{"ComspecFoundThroughADotPathEntry",
                {},
                [](SetupTest& t) { runnable(t, "in/COMMAND", "#!/bin/sh\nexit 0\n"); },
                "555 010 0198",
                {},
                "COMMAND",
                "$TOOLS:."},
        Hostile{"ComspecThroughPathOnlyBesideTheSettings",
                {},
                [](SetupTest& t) { runnable(t, "start/COMMAND", "#!/bin/sh\nexit 0\n"); },
                "555 010 0198",
                {},
                "COMMAND",
                "$TOOLS:."},
        // The kernel takes ".." from where the link leads; the text would lead
        // to the ordinary status file, of a sender not held.
        Hostile{"StatusFileThroughDotDotAfterALink",
                [](SetupTest& t) { t.statusFilePath = t.tree.path("link/../bgfax/STATUS.TXT"); },
                [](SetupTest& t) {
                  linkIntoDeep(t);
                  // The two status files differ in their sender, 555 010 0199 here and 555 010
                  // 0198 in bgfax, so taking the wrong one shows in the exit status and in the
                  // files.
                  t.tree.write("deep/bgfax/STATUS.TXT",
                               SetupTest::statusFile("RCV0042.FAX", "555 010 0199"));
                }},
        // The same for the inbound directory, where the text would meet a job left
        // over that may not be written.
        Hostile{"InboundDirectoryThroughDotDotAfterALink",
                [](SetupTest& t) { t.inboundDir = t.tree.path("link/../in/"); },
                [](SetupTest& t) {
                  linkIntoDeep(t);
                  // Starts out empty, so a job can be written here, while the read-only SEND.BAT
                  // in the other directory would stop a run that went there.
                  t.tree.makeDirectory("deep/in");
                  t.tree.write("in/SEND.BAT", "echo old\r\n");
                  mode(t, "in/SEND.BAT", fs::perms::owner_read);
                }},
        // The inbound directory is a relative link: the job runs where it leads,
        // and ".." from there is that directory's parent, whose status file a
        // run deletes, not the one beside the link.
        Hostile{"InboundDirectoryIsARelativeLink",
                [](SetupTest& t) {
                  t.inboundDir = t.tree.path("spool/");
                  // Relative on purpose: which file this names depends on the directory the run
                  // stands in when it uses the name.
                  t.statusFilePath = "../bgfax/STATUS.TXT";
                },
                [](SetupTest& t) {
                  t.tree.makeDirectory("deep/sub");
                  // A relative target is read from the directory that holds the link, here the
                  // tree's root, whatever the current directory is.
                  fs::create_directory_symlink("deep/sub", t.tree.path("spool"));
                  t.tree.write("deep/bgfax/STATUS.TXT",
                               SetupTest::statusFile("RCV0042.FAX", "555 010 0198"));
                  // COMSPEC is "./COMMAND" in this case, so the interpreter is found only from the
                  // directory the link leads to.
                  runnable(t, "deep/sub/COMMAND", "#!/bin/sh\nexit 0\n");
                },
                "555 010 0198",
                {},
                "./COMMAND",
                "$TOOLS",
                {},
                false,
                "deletes @/deep/bgfax/STATUS.TXT"},
        // A run reads the status file from the second line's text, long before
        // the hold list that the moved settings make of BGFAX's status file.
        Hostile{"CommaInTheFirstLine",
                [](SetupTest& t) {
                  std::vector<std::string> lines = t.settings();
                  // The comma splits this line into two items, so each later setting moves up by
                  // one. The second line's text becomes setting 3, the status file, and the real
                  // status file's name becomes setting 4, the hold list.
                  lines[0] = "MERIDOX SETTINGS, FRONT OFFICE";
                  lines[1] = "nothing here is used";
                  // The configuration is optional, so it is given an empty text first; the loop
                  // can then append through it.
                  t.config = "";
                  for (const std::string& line : lines) *t.config += line + "\r\n";
                },
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                false,
                "error 53 (File not found) while opening @/start/nothing here is used"},
        Hostile{"MadeUpFaxHeld",
                {},
                {},
                "5551234",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                true},
        Hostile{"MadeUpFaxWithoutAnInboundDirectory",
                [](SetupTest& t) { t.inboundDir = t.tree.path("noin/"); },
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                true,
                "error 76 (Path not found) while entering @/noin"},
        Hostile{"MadeUpFaxWithoutAHomeDirectory",
                [](SetupTest& t) {
                  t.homeDir = t.tree.path("nohome/");
                  // The log is moved to a directory that exists, so that the missing home
                  // directory is what the run fails on.
                  t.logFilePath = t.tree.path("start/MERIDOX.LOG");
                },
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "$TOOLS",
                {},
                true,
                "(the fax has been handed to BGFAX by then). Its error trap cannot return to the "
                "home directory"},
        Hostile{"HoldListMissing", [](SetupTest& t) { t.holdList.reset(); }},
        Hostile{"NoConfigurationFile", [](SetupTest& t) { t.writeConfig = false; }},
        Hostile{"OneSettingOnly", [](SetupTest& t) { t.config = "MERIDOX SETTINGS\r\n"; }},
        Hostile{"HoldListWithoutEndMarker", [](SetupTest& t) { t.holdList = "5551234\r\n"; }},
        Hostile{"ByteOrderMarkHidesTheFirstEntry",
                [](SetupTest& t) {
                  // The mark is a literal of its own because a hex escape takes in all the hex
                  // digits that follow: written together, "\xBF555" would be one escape too large
                  // for a char. Its three bytes become part of the first entry, which then no
                  // longer equals the sender's number.
                  t.holdList =
                      "\xEF\xBB\xBF"
                      "555 010 0199\r\nEOF\r\n";
                },
                {},
                "555 010 0199"},
        Hostile{"StatusFileIsADirectory",
                {},
                [](SetupTest& t) {
                  // The test has already written a file under this name, and a directory cannot be
                  // made until it is gone.
                  fs::remove(t.tree.path("bgfax/STATUS.TXT"));
                  t.tree.makeDirectory("bgfax/STATUS.TXT");
                }},
        Hostile{"FileNameTheJobRefuses",
                {},
                [](SetupTest& t) {
                  // Replaces the status file already written. An "&" separates commands in a shell
                  // line, so this name could not stand in the job as plain text.
                  t.tree.write("bgfax/STATUS.TXT", SetupTest::statusFile("RCV&42.FAX", "5"));
                }},
        Hostile{"ComspecCannotBeRun", {}, {}, "555 010 0198", {}, "/nonexistent/COMMAND"},
        Hostile{"NoComspecAndNoBgfax", {}, {}, "555 010 0198", {}, ""},
        Hostile{"EmptyInboundDirectory", [](SetupTest& t) { t.inboundDir = ""; }},
        // Names a run refuses by their text alone, before it asks for any file:
        // the report names the setting, not a later one.
        Hostile{"EmptyStatusFileSetting",
                [](SetupTest& t) { t.statusFilePath = ""; },
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "/usr/bin:/bin",
                {},
                false,
                "error 52 (Bad file name or number) while opening \"\": setting 3 (status file) "
                "is empty."},
        Hostile{"EmptyHoldListSetting",
                [](SetupTest& t) { t.holdListPath = ""; },
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "/usr/bin:/bin",
                {},
                false,
                "error 52 (Bad file name or number) while opening \"\": setting 4 (hold list) is "
                "empty."},
        Hostile{"WildcardInTheStatusFileSetting",
                [](SetupTest& t) { t.statusFilePath = t.tree.path("bgfax/*.TXT"); },
                {},
                "555 010 0198",
                {},
                std::nullopt,
                "/usr/bin:/bin",
                {},
                false,
                "error 64 (Bad file name) while opening @/bgfax/*.TXT: the name @/bgfax/*.TXT holds "
                "a wildcard (* or ?): a run opens no file by a pattern."},
        Hostile{"WildcardInTheLogSetting",
                [](SetupTest& t) { t.logFilePath = t.tree.path("home/MERIDOX.LO?"); },
                {},
                "555 010 0199",
                {},
                std::nullopt,
                "/usr/bin:/bin",
                {},
                false,
                "error 64 (Bad file name) while opening @/home/MERIDOX.LO?: the name "
                "@/home/MERIDOX.LO? holds a wildcard (* or ?): a run opens no file by a pattern."},
        Hostile{"StatusFileNamedWithALeadingDot",
                [](SetupTest& t) { t.statusFilePath = t.tree.path("bgfax/.STATUS"); },
                [](SetupTest& t) {
                  // The test body writes the file as bgfax/STATUS.TXT whatever the setting says,
                  // so it is moved to the name the setting gives.
                  fs::rename(t.tree.path("bgfax/STATUS.TXT"), t.tree.path("bgfax/.STATUS"));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A hold list far larger than the memory the check may use: the check reads
// it as a run does, an item at a time, and never holds the whole file.
TEST_F(SetupTest, AHugeHoldListIsReadWithoutHoldingIt) {
  // The sanitizer reserves shadow memory far beyond the limit the child is given below, so the
  // child could not run under it.
  if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer needs more address space";
  // An empty text, unlike a reset optional, still has the list installed, and resize_file needs a
  // file that exists.
  holdList = "";
  install();
  // This is 1,073,741,824 bytes, twice the 536,870,912 the child may use, so a check that held the
  // whole file would fail.
  constexpr std::uintmax_t kListBytes = std::uintmax_t{1} << 30;
  fs::resize_file(tree.path("home/HOLD.LST"), kListBytes);  // sparse: NULs, which the reader drops
  // The sender has to be looked for in the list, which holds neither a match nor an end marker, so
  // the reading goes on to the end of the file.
  tree.write("bgfax/STATUS.TXT", statusFile("RCV0042.FAX", "555 010 0198"));
  test::handOverToUnprivileged(tree.root());
  std::string told = test::inUnprivilegedChild(
      [&] {
        CheckOptions options;
        options.startDir = tree.path("start");
        options.now = {1996, 6, 15, 14, 3, 27, 10};
        Report report = checkSetup(options);
        // The three topics are joined into one string because the child hands back nothing else.
        // The entry-too-long texts are included so that their absence can be tested below.
        return textOf(report, Topic::kRunEnd) + textOf(report, Topic::kNoEndMarker) +
               textOf(report, Topic::kEntryTooLong);
      },
      std::size_t{512} << 20);
  // The list's own review reads it as far as the run, to its end.
  EXPECT_THAT(told, ::testing::HasSubstr("a run ends in error 62 (Input past end of file) while "
                                         "screening the station ID"));
  EXPECT_THAT(told, ::testing::HasSubstr("the list ends without \"EOF\""));
  // With every NUL dropped, the entry being read never grows, so a whole list without a line end
  // still must not count as one overlong entry.
  EXPECT_THAT(told, ::testing::Not(::testing::HasSubstr("too long to be held")));
  // The real program reads the same list, this time with no memory limit passed, to confirm the
  // end that was foretold.
  test::ProgramRun run =
      test::runProgram({test::reachableProgram(MERIDOX_BINARY)}, tree.path("start"),
                       {"PATH=" + test::toolDirectory(), "COMSPEC=" + comspec()});
  // Exit 1 goes with the error foretold above; a forwarded fax would have ended with exit 3.
  EXPECT_EQ(run.exitStatus, 1) << run.output;
}

}  // namespace
}  // namespace meridox::check
