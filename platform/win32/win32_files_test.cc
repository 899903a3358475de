/*
 * Runs Win32FileSystem through the FileSystem interface against real files, drives and a named
 * pipe, checking error numbers, file contents and waiting times. The tests start with the scratch
 * directory current, so a bare name and at(name) reach the same file; errorOf gives the number of
 * a thrown error, or 0 when none comes. A second Win32FileSystem or a bare CreateFileA handle in
 * the same process plays another program, since Windows weighs share modes handle by handle. A
 * break raised through handleControlEvent stays set until clearBreak, so tests that raise one
 * clear it before and after.
 */
#include "platform/win32/win32_files.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <thread>
#include <utility>

#include "platform/run_error.h"
#include "platform/win32/win32_signals.h"
#include "testing/error_of.h"
#include "testing/win32_test_support.h"

namespace meridox {
namespace {

using namespace std::chrono_literals;
using test::errorOf;
using test::exists;
using test::readFile;
using test::writeFile;

// A letter that names no drive here.
char missingDrive() {
  // Bit 0 stands for A:, so Q: is bit 16.
  DWORD drives = GetLogicalDrives();
  // Z: is left out because Wine maps it to the root of the host's file system.
  for (char letter = 'Q'; letter <= 'Y'; ++letter) {
    if (!((drives >> (letter - 'A')) & 1)) return letter;
  }
  // With Q to Y all taken there is no letter to give; a caller must check for 0 before it builds a
  // path from the result.
  return 0;
}

class Win32FilesTest : public test::ScratchTest {
 protected:
  // Replaces the whole attribute set instead of adding to it, so FILE_ATTRIBUTE_NORMAL takes a
  // read-only mark off again. A failed ASSERT here leaves this helper only, and the calling test
  // goes on.
  void setAttributes(const std::string& name, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesA(at(name).c_str(), attributes)) << name;
  }
  // Reads on until read() returns 0, the sign of the end; a short count before that is no end,
  // which matters for a pipe.
  std::string read(InputFile& file) {
    std::string bytes;
    char buffer[4096];
    while (std::size_t got = file.read(buffer, sizeof buffer)) bytes.append(buffer, got);
    return bytes;
  }

  std::unique_ptr<FileSystem> files = std::make_unique<Win32FileSystem>();
};

// --- checkName ---

TEST_F(Win32FilesTest, CheckNameRefusesWhatCanNameNoFile) {
  ASSERT_NE(missingDrive(), 0);
  std::string gone(1, missingDrive());
  struct Case {
    std::string path;
    int number;
  };
  // One part of a path may have 255 characters: 255 after "C:\\" pass, while 256 fail even as a
  // directory in the middle. A colon is accepted only behind the drive letter, so "C:\\A:B" is
  // refused, and the empty name has a number of its own.
  const Case cases[] = {
      {"", err::kBadFileNameOrNumber},
      {gone + ":\\BGFAX\\STATUS.TXT", err::kDeviceUnavailable},
      {gone + ":STATUS.TXT", err::kDeviceUnavailable},
      {gone + ":*.TXT", err::kDeviceUnavailable},  // the drive is told first
      {"*.TXT", err::kBadFileName},
      {"C:\\BGFAX\\STATUS.?XT", err::kBadFileName},
      {"A<B", err::kBadFileName},
      {"A>B", err::kBadFileName},
      {"A|B", err::kBadFileName},
      {"A\"B", err::kBadFileName},
      {"A\tB", err::kBadFileName},
      {"C:\\A:B", err::kBadFileName},
      {std::string(300, 'A'), err::kBadFileName},
      {"C:\\" + std::string(256, 'A') + "\\X", err::kBadFileName},
      {"STATUS.TXT", 0},
      {"C:\\BGFAX\\STATUS.TXT", 0},
      {"c:\\bgfax\\status.txt", 0},
      {"Z:/tmp/STATUS.TXT", 0},
      {"..\\HOLD.LST", 0},
      {"C:\\" + std::string(255, 'A'), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { files->checkName(c.path); }), c.number) << c.path;
  }
}

// --- openForReading ---

TEST_F(Win32FilesTest, OpenForReadingMapsTheSystemsRefusals) {
  ASSERT_TRUE(CreateDirectoryA(at("SUB").c_str(), nullptr));
  struct Case {
    std::string path;
    int number;
  };
  // A missing file and a missing directory on the way to it have different numbers, whether the
  // name is relative or full. A directory opened as a file is an access error, not a missing file.
  const Case cases[] = {
      {"MISSING.TXT", err::kFileNotFound},        {at("MISSING.TXT"), err::kFileNotFound},
      {"NODIR\\MISSING.TXT", err::kPathNotFound}, {at("NODIR\\MISSING.TXT"), err::kPathNotFound},
      {"SUB", err::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    for (Sharing sharing : {Sharing::kCompatibility, Sharing::kDenyNone}) {
      EXPECT_EQ(errorOf([&] { files->openForReading(c.path, sharing); }), c.number) << c.path;
    }
  }
}

TEST_F(Win32FilesTest, OpenForReadingHonoursWhatAnotherOpenerAllows) {
  writeFile(at("STATUS.TXT"), "BGFAX STATUS\r\n");
  struct Case {
    const char* other;
    DWORD access;
    DWORD share;
    Sharing sharing;
    int number;
  };
  // Windows lets a second opener in only if each one's access fits the other's share mode. The
  // writer shares everything, so its refusal in compatibility mode comes from that mode's own
  // terms, which leave no room for a writer; deny none has room for it. A reader sharing nothing
  // keeps both modes out.
  const Case cases[] = {
      // BGFAX still writing its status file, letting others in.
      {"writer sharing all", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, Sharing::kDenyNone,
       0},
      {"writer sharing all", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
       Sharing::kCompatibility, err::kPermissionDenied},
      {"reader sharing nothing", GENERIC_READ, 0, Sharing::kDenyNone, err::kPermissionDenied},
      {"reader sharing nothing", GENERIC_READ, 0, Sharing::kCompatibility, err::kPermissionDenied},
      {"reader sharing reads", GENERIC_READ, FILE_SHARE_READ, Sharing::kCompatibility, 0},
      {"reader sharing reads", GENERIC_READ, FILE_SHARE_READ, Sharing::kDenyNone, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.other) +
                 (c.sharing == Sharing::kDenyNone ? ", deny none" : ", compatibility"));
    HANDLE other = CreateFileA(at("STATUS.TXT").c_str(), c.access, c.share, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // Declared outside the lambda so that it outlives errorOf; it stays null when the open throws,
    // and the contents are then not looked at.
    std::unique_ptr<InputFile> file;
    EXPECT_EQ(errorOf([&] { file = files->openForReading("STATUS.TXT", c.sharing); }), c.number);
    if (file) {
      EXPECT_EQ(read(*file), "BGFAX STATUS\r\n");
    }
    // Both handles are gone before the next case opens the file on other terms, which one left
    // over could refuse.
    file.reset();
    CloseHandle(other);
  }
}

TEST_F(Win32FilesTest, ReadHandsOutEveryByteThenZero) {
  std::string bytes;
  // The lines come to 31890 bytes, so read() with its 4096-byte buffer needs at least eight
  // rounds, and a byte lost or doubled between two rounds would show.
  for (int i = 0; i < 3000; ++i) bytes += "line " + std::to_string(i) + "\r\n";
  writeFile(at("HOLD.LST"), bytes);
  auto file = files->openForReading("hold.lst", Sharing::kCompatibility);
  EXPECT_EQ(read(*file), bytes);
  char buffer[16];
  // The helper has already met the end once; asking again must give 0 again and not an error.
  EXPECT_EQ(file->read(buffer, sizeof buffer), 0u);
}

// --- openForAppend ---

TEST_F(Win32FilesTest, OpenForAppendCreatesAMissingFileEmpty) {
  auto log = files->openForAppend("MERIDOX.LOG");
  EXPECT_EQ(readFile(at("MERIDOX.LOG")), "");
  // The lock is a temporary that is let go at the end of this statement, before the log is closed.
  EXPECT_EQ(log->lock(BreakDuringWait::kEndsIt)->size(), 0u);
  log->close();
  EXPECT_EQ(readFile(at("MERIDOX.LOG")), "");
}

TEST_F(Win32FilesTest, OpenForAppendKeepsTheFileAndWritesAtOffsetsWhileLocked) {
  // Eight bytes: five letters, CR, LF and the 0x1A end-of-file mark, which the open must leave in
  // place.
  writeFile(at("MERIDOX.LOG"), "first\r\n\x1a");
  auto log = files->openForAppend(at("MERIDOX.LOG"));
  auto locked = log->lock(BreakDuringWait::kEndsIt);
  ASSERT_EQ(locked->size(), 8u);
  char tail[8];
  // Eight bytes are asked for at offset 5 but only three are left, so the count is 3; starting
  // right at the size, as below, gives 0.
  ASSERT_EQ(locked->readAt(5, tail, sizeof tail), 3u);
  EXPECT_EQ(std::string(tail, 3), "\r\n\x1a");
  EXPECT_EQ(locked->readAt(8, tail, sizeof tail), 0u);
  locked->writeAt(7, "second\r\n");  // over the end-of-file mark
  // The eight new bytes start at offset 7, in place of the mark: 7 + 8 = 15.
  EXPECT_EQ(locked->size(), 15u);
  locked->append("third\r\n");
  // Writing at offset 0 must not move the place where append() goes on: "third" ended at 22, and
  // "last" has to follow there, not after the "F".
  locked->writeAt(0, "F");
  locked->append("last\r\n");
  locked->close();
  log->close();
  EXPECT_EQ(readFile(at("MERIDOX.LOG")), "First\r\nsecond\r\nthird\r\nlast\r\n");
}

// Between the open and a record the log's name may come to name another
// file or none: the record goes to the file the name names then.
TEST_F(Win32FilesTest, TheRecordGoesToTheFileTheLogsNameNamesThen) {
  struct Case {
    const char* label;
    bool renamed;          ///< else deleted
    const char* madeAnew;  ///< what a new file of the name holds, or null
  };
  const Case cases[] = {
      {"deleted", false, nullptr},
      {"rotated", true, nullptr},
      {"rotated and made anew", true, "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(at("MERIDOX.LOG"), "old\r\n");
    // MoveFileA fails if its target exists, and the third case finds the MERIDOX.OLD of the
    // second. In the first case there is nothing to delete, so the result is not checked.
    DeleteFileA(at("MERIDOX.OLD").c_str());
    // The log stays open while its file is renamed or deleted below, so an open log must not hold
    // the file in a way that forbids either.
    auto log = files->openForAppend("MERIDOX.LOG");
    if (c.renamed) {
      ASSERT_TRUE(MoveFileA(at("MERIDOX.LOG").c_str(), at("MERIDOX.OLD").c_str()));
    } else {
      ASSERT_TRUE(DeleteFileA(at("MERIDOX.LOG").c_str()));
    }
    if (c.madeAnew != nullptr) writeFile(at("MERIDOX.LOG"), c.madeAnew);
    // The name is looked up anew here, and the file made again if there is none; a lock that used
    // the file found at the open would write into MERIDOX.OLD.
    auto locked = log->lock(BreakDuringWait::kWaits);
    locked->append("record\r\n");
    locked->close();
    log->close();
    // With the file made anew this is "new" and then "record"; in the other two cases the record
    // stands alone.
    EXPECT_EQ(readFile(at("MERIDOX.LOG")),
              std::string(c.madeAnew != nullptr ? c.madeAnew : "") + "record\r\n");
    if (c.renamed) {
      EXPECT_EQ(readFile(at("MERIDOX.OLD")), "old\r\n");
    }
  }
}

TEST_F(Win32FilesTest, OpenForAppendRefusesWhatItMayNotChange) {
  writeFile(at("LOCKED.LOG"), "x");
  setAttributes("LOCKED.LOG", FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(CreateDirectoryA(at("SUB").c_str(), nullptr));
  struct Case {
    std::string path;
    int number;
  };
  // The refusal comes from the open itself, before a lock is asked for, so a caller learns of a
  // log it can't write at once.
  const Case cases[] = {
      {"LOCKED.LOG", err::kPathFileAccessError},
      {"SUB", err::kPathFileAccessError},
      {"NODIR\\MERIDOX.LOG", err::kPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { files->openForAppend(c.path); }), c.number) << c.path;
  }
  EXPECT_EQ(readFile(at("LOCKED.LOG")), "x");
}

// Probes the file from outside before, during and after the lock: merely holding the log open must
// not keep another writer out, and close() on the lock must let it in again while the log is still
// open.
TEST_F(Win32FilesTest, TheLogIsLockedOnlyWhileARecordGoesIn) {
  writeFile(at("MERIDOX.LOG"), "record\r\n");
  // Another writer, as another run's lock would open it.
  auto writerGetsIn = [this] {
    // The probe shares both reading and writing, so it fails only over what the holder of the lock
    // refuses to share. It closes its handle straight away, or it would itself stand in the way of
    // the next lock.
    HANDLE other = CreateFileA(at("MERIDOX.LOG").c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    CloseHandle(other);
    return true;
  };
  auto log = files->openForAppend("MERIDOX.LOG");
  EXPECT_TRUE(writerGetsIn()) << "open, but not locked";
  auto locked = log->lock(BreakDuringWait::kEndsIt);
  EXPECT_FALSE(writerGetsIn()) << "locked";
  // Readers may still look at it.
  HANDLE reader =
      CreateFileA(at("MERIDOX.LOG").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // This reader has to share writing, since the lock's holder writes; one that shared only reads
  // would be turned away.
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
  locked->close();
  EXPECT_TRUE(writerGetsIn()) << "let go";
  log->close();
}

TEST_F(Win32FilesTest, ASecondRunAppendingToTheLogWaitsForTheFirstsRecordOnly) {
  auto first = files->openForAppend("MERIDOX.LOG");
  auto otherRun = std::make_unique<Win32FileSystem>();
  // Open in the first run is no hindrance: the second appends at once.
  auto early = otherRun->openForAppend(at("MERIDOX.LOG"));
  {
    // The block's end lets this lock go without a close(); otherwise the first run's lock below
    // would wait for it.
    auto locked = early->lock(BreakDuringWait::kEndsIt);
    locked->append("early\r\n");
  }
  auto firstLocked = first->lock(BreakDuringWait::kEndsIt);
  // Taken once the first run holds the lock and before the thread starts, so the time measured
  // covers the 400 ms watched below.
  auto started = std::chrono::steady_clock::now();
  auto second = std::async(std::launch::async, [&] {
    auto locked = early->lock(BreakDuringWait::kEndsIt);
    auto waited = std::chrono::steady_clock::now() - started;
    locked->append("second\r\n");
    return waited;
  });
  // A timeout is the wanted result: after 400 ms the second run is still waiting for the lock.
  ASSERT_EQ(second.wait_for(400ms), std::future_status::timeout);
  firstLocked->append("first\r\n");
  firstLocked->close();
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_GE(second.get(), 400ms);
  early->close();
  first->close();
  // The second record follows the first one, so the place to append is found once the lock is
  // held, not when the log was opened.
  EXPECT_EQ(readFile(at("MERIDOX.LOG")), "early\r\nfirst\r\nsecond\r\n");
}

TEST_F(Win32FilesTest, ABreakCutsTheWaitForTheLogShort) {
  // A break left over from an earlier test would end the wait before it began.
  clearBreak();
  auto first = files->openForAppend("MERIDOX.LOG");
  auto otherRun = std::make_unique<Win32FileSystem>();
  auto log = otherRun->openForAppend(at("MERIDOX.LOG"));
  auto firstLocked = first->lock(BreakDuringWait::kEndsIt);
  auto started = std::chrono::steady_clock::now();
  auto second = std::async(std::launch::async, [&] {
    try {
      log->lock(BreakDuringWait::kEndsIt);
    } catch (const BreakRequested&) {
      return std::chrono::steady_clock::now() - started;
    }
    // Reached only if the lock was granted although the first run holds it; the longest duration
    // there is then fails the upper limit below.
    return std::chrono::steady_clock::duration::max();
  });
  std::this_thread::sleep_for(300ms);
  // Called directly, as Windows would call it on Ctrl+C, so no console is needed.
  handleControlEvent(CTRL_C_EVENT);

  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  auto waited = second.get();
  clearBreak();
  // The break comes 300 ms after the start at the earliest, so a shorter wait ended for some other
  // reason. The upper limit of 1 s lies far below the 10 s after which the wait would give up by
  // itself.
  EXPECT_GE(waited, 300ms);
  EXPECT_LT(waited, 1s) << "the retry went on after the break";
}

// Another program keeps the log, by its sharing mode or by a lock: the wait
// for it ends after 10 s with 70, a break meanwhile or not, where the break
// may not end it.
TEST_F(Win32FilesTest, ALogKeptByAnotherProgramEndsTheWaitIn10sWith70) {
  writeFile(at("MERIDOX.LOG"), "old\r\n");
  struct Case {
    const char* label;
    bool byLock;  ///< else by its sharing mode
  };
  for (const Case& c : {Case{"kept by the sharing mode", false}, Case{"kept by a lock", true}}) {
    SCOPED_TRACE(c.label);
    clearBreak();
    // The two keepers block at different points. One with write access clashes with the log's
    // lock, which does not share writing, so the file can't even be opened for it. One that only
    // reads gets past the share modes, and only its byte lock stands in the way.
    HANDLE keeper = CreateFileA(
        at("MERIDOX.LOG").c_str(), c.byLock ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(keeper, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    if (c.byLock) {
      // MAXDWORD in both halves of the length, counted from offset 0 in the zeroed OVERLAPPED,
      // reaches far past the end of the file, so bytes yet to be appended are covered too.
      ASSERT_TRUE(LockFileEx(keeper, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
    }
    // Opening succeeds in spite of the keeper; the refusal is due only at lock().
    auto log = files->openForAppend("MERIDOX.LOG");
    auto started = std::chrono::steady_clock::now();
    auto waited = std::async(std::launch::async, [&] {
      // With kWaits the break sent below must not come out as BreakRequested; the wait goes on and
      // ends in a numbered error.
      int number = errorOf([&] { log->lock(BreakDuringWait::kWaits); });
      return std::make_pair(number, std::chrono::steady_clock::now() - started);
    });
    std::this_thread::sleep_for(300ms);
    handleControlEvent(CTRL_C_EVENT);
    ASSERT_EQ(waited.wait_for(15s), std::future_status::ready);
    auto [number, took] = waited.get();
    clearBreak();
    // The range must be the very one that was locked, or Windows does not release it.
    if (c.byLock) UnlockFileEx(keeper, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(keeper);
    log->close();
    EXPECT_EQ(number, err::kPermissionDenied);
    // A wait cut short by the break would take about 300 ms; the two seconds above 10 leave room
    // for the last retry and a slow machine.
    EXPECT_GE(took, 10s);
    EXPECT_LT(took, 12s);
  }
  // Neither case may leave part of a record behind.
  EXPECT_EQ(readFile(at("MERIDOX.LOG")), "old\r\n");
}

// --- createForWriting ---

TEST_F(Win32FilesTest, CreateForWritingEmptiesAnExistingFile) {
  // These 25 bytes are longer than the 15 written below; without emptying, the last 10 would still
  // stand behind the new job.
  writeFile(at("SEND.BAT"), "an older and longer job\r\n");
  auto job = files->createForWriting("SEND.BAT");
  // The file is empty from the open on, not only after the first write.
  EXPECT_EQ(job->size(), 0u);
  job->writeAt(0, "BGFAX /SEND X\r\n");
  job->close();
  EXPECT_EQ(readFile(at("SEND.BAT")), "BGFAX /SEND X\r\n");
  auto fresh = files->createForWriting(at("NEW.BAT"));
  fresh->close();
  EXPECT_EQ(readFile(at("NEW.BAT")), "");
}

TEST_F(Win32FilesTest, CreateForWritingRefusesFilesItMayNotReplace) {
  struct Case {
    const char* name;
    DWORD attributes;
  };
  const Case cases[] = {
      {"READONLY.BAT", FILE_ATTRIBUTE_READONLY},
      {"HIDDEN.BAT", FILE_ATTRIBUTE_HIDDEN},
      {"SYSTEM.BAT", FILE_ATTRIBUTE_SYSTEM},
  };
  for (const Case& c : cases) {
    writeFile(at(c.name), "keep");
    setAttributes(c.name, c.attributes);
    EXPECT_EQ(errorOf([&] { files->createForWriting(c.name); }), err::kPathFileAccessError)
        << c.name;
    // The old bytes must still be there: a refusal that came after the file was emptied would give
    // the right number and lose the contents.
    EXPECT_EQ(readFile(at(c.name)), "keep") << c.name;
  }
  ASSERT_TRUE(CreateDirectoryA(at("SUB").c_str(), nullptr));
  EXPECT_EQ(errorOf([&] { files->createForWriting("SUB"); }), err::kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { files->createForWriting("NODIR\\SEND.BAT"); }), err::kPathNotFound);
}

// Two hard links are two names for the same bytes, so emptying SEND.BAT would also wipe OTHER.TXT.
// The refusal rests on the link count, which the test first makes sure the system reports.
TEST_F(Win32FilesTest, CreateForWritingRefusesAFileWithAnotherName) {
  writeFile(at("OTHER.TXT"), "another file's bytes\r\n");
  ASSERT_TRUE(CreateHardLinkA(at("SEND.BAT").c_str(), at("OTHER.TXT").c_str(), nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  // Access 0 is enough to ask for a file's information, and it clashes with no other opener.
  HANDLE probe = CreateFileA(at("SEND.BAT").c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(probe, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(GetFileInformationByHandle(probe, &info));
  CloseHandle(probe);
  ASSERT_EQ(info.nNumberOfLinks, 2u) << "the system reports no link count";

  // Either name is refused, the first one as well as the link added later, since the count belongs
  // to the file and not to a name.
  for (const std::string& name : {std::string("SEND.BAT"), at("OTHER.TXT")}) {
    EXPECT_EQ(errorOf([&] { files->createForWriting(name); }), err::kPathFileAccessError) << name;
  }
  EXPECT_EQ(readFile(at("SEND.BAT")), "another file's bytes\r\n");
  EXPECT_EQ(readFile(at("OTHER.TXT")), "another file's bytes\r\n");
  // With the other name gone it is one file again, and replaced as any.
  ASSERT_TRUE(DeleteFileA(at("OTHER.TXT").c_str()));
  // Deleting the other name has brought the count back to 1.
  auto job = files->createForWriting("SEND.BAT");
  job->writeAt(0, "BGFAX /SEND X\r\n");
  job->close();
  EXPECT_EQ(readFile(at("SEND.BAT")), "BGFAX /SEND X\r\n");
}

// A directory whose access rights keep this user from adding a file: no new
// file is made in it, as Windows refuses it, though root under Wine could.
TEST_F(Win32FilesTest, NoFileIsMadeWhereTheDirectorysRightsRefuseIt) {
  ASSERT_TRUE(CreateDirectoryA(at("SHUT").c_str(), nullptr));
  // Made before the directory is shut, as no file can be added afterwards.
  writeFile(at("SHUT\\OLD.LOG"), "old\r\n");
  auto setAccess = [&](const char* descriptor) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                                     &sd, nullptr));
    // SetFileSecurityA does not hand the new rights down to files already there, so OLD.LOG keeps
    // those it was made with and can still be opened for appending.
    ASSERT_TRUE(SetFileSecurityA(at("SHUT").c_str(), DACL_SECURITY_INFORMATION, sd));
    // The conversion allocates the descriptor, and the caller has to free it with LocalFree.
    LocalFree(sd);
  };
  // Everyone may read and enter, nothing more.
  setAccess("D:P(A;OICI;GRGX;;;WD)");
  // Asked directly first: the number the rule gives for the directory is the one both opens must
  // then report.
  EXPECT_EQ(win32_rules::addFileRefusal(at("SHUT")), err::kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { files->createForWriting("SHUT\\SEND.BAT"); }), err::kPathFileAccessError);
  EXPECT_EQ(errorOf([&] { files->openForAppend("SHUT\\MERIDOX.LOG"); }), err::kPathFileAccessError);
  // A refused open must leave no empty file behind.
  EXPECT_FALSE(exists(at("SHUT\\SEND.BAT")));
  EXPECT_FALSE(exists(at("SHUT\\MERIDOX.LOG")));
  // What is there already needs no right of the directory's.
  files->openForAppend("SHUT\\OLD.LOG")->close();
  setAccess("D:P(A;OICI;GA;;;WD)");
  EXPECT_EQ(win32_rules::addFileRefusal(at("SHUT")), 0);
  // The same name that was refused above now works, so it was the directory's rights that stood in
  // the way and not the name.
  files->createForWriting("SHUT\\SEND.BAT")->close();
  EXPECT_TRUE(exists(at("SHUT\\SEND.BAT")));
}

// --- deleteMatching ---

TEST_F(Win32FilesTest, DeleteMatchingTakesEveryOrdinaryMatch) {
  for (const char* name : {"A.TXT", "B.TXT", "C.DAT", "HIDDEN.TXT", "SYSTEM.TXT"}) {
    writeFile(at(name), name);
  }
  setAttributes("HIDDEN.TXT", FILE_ATTRIBUTE_HIDDEN);
  setAttributes("SYSTEM.TXT", FILE_ATTRIBUTE_SYSTEM);
  ASSERT_TRUE(CreateDirectoryA(at("D.TXT").c_str(), nullptr));

  // D.TXT is a directory that fits the pattern. It and the hidden and system files are passed over
  // without an error, because at least one ordinary file was deleted.
  files->deleteMatching(at("*.TXT"));

  EXPECT_FALSE(exists(at("A.TXT")));
  EXPECT_FALSE(exists(at("B.TXT")));
  EXPECT_TRUE(exists(at("C.DAT")));
  EXPECT_TRUE(exists(at("HIDDEN.TXT")));
  EXPECT_TRUE(exists(at("SYSTEM.TXT")));
  EXPECT_TRUE(exists(at("D.TXT")));
  // What is left matches, but none of it may be taken.
  EXPECT_EQ(errorOf([&] { files->deleteMatching("*.TXT"); }), err::kFileNotFound);
}

TEST_F(Win32FilesTest, DeleteMatchingTakesOneNamedFile) {
  writeFile(at("STATUS.TXT"), "s");
  writeFile(at("STATUS.TX1"), "t");
  // A name without wildcards takes that one file, whatever its case, and leaves a near namesake
  // alone.
  files->deleteMatching("status.txt");
  EXPECT_FALSE(exists(at("STATUS.TXT")));
  EXPECT_TRUE(exists(at("STATUS.TX1")));
}

TEST_F(Win32FilesTest, DeleteMatchingDeletesNothingWhenOneMatchIsRefused) {
  struct Case {
    const char* label;
    const char* pattern;
    int number;
    // Puts the obstacle in place and returns the open file that forms it, or null where the
    // obstacle is an attribute.
    std::function<std::unique_ptr<InputFile>(FileSystem&)> keepOpen;
  };
  const Case cases[] = {
      {"read-only", "*.BAT", err::kPathFileAccessError,
       [this](FileSystem&) {
         setAttributes("B.BAT", FILE_ATTRIBUTE_READONLY);
         return std::unique_ptr<InputFile>();
       }},
      {"kept open", "*.BAT", err::kFileAlreadyOpen,
       [](FileSystem& fs) { return fs.openForReading("B.BAT", Sharing::kDenyNone); }},
      {"kept open, spelt otherwise", "*.BAT", err::kFileAlreadyOpen,
       [this](FileSystem& fs) {
         // Same file, other spelling: a forward slash, a "." step and lower case. An open file
         // must be recognised by what it is, not by comparing the names as typed.
         std::string other = dir + "/./b.bat";
         return fs.openForReading(other, Sharing::kDenyNone);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    writeFile(at("A.BAT"), "a");
    writeFile(at("B.BAT"), "b");
    writeFile(at("C.BAT"), "c");
    // Must stay alive until the refusal has been checked, since destroying it closes the file.
    auto opened = c.keepOpen(*files);
    EXPECT_EQ(errorOf([&] { files->deleteMatching(c.pattern); }), c.number);
    // B.BAT is the obstacle, with matches sorting before and after it. A.BAT surviving shows that
    // the matches are checked before the first one is deleted.
    EXPECT_TRUE(exists(at("A.BAT")) && exists(at("B.BAT")) && exists(at("C.BAT")));
    opened.reset();
    // Clears the read-only mark of the first case; in the other two it changes nothing that
    // matters.
    setAttributes("B.BAT", FILE_ATTRIBUTE_NORMAL);
    files->deleteMatching(c.pattern);  // once let go, all go
    EXPECT_FALSE(exists(at("A.BAT")) || exists(at("B.BAT")) || exists(at("C.BAT")));
  }
}

TEST_F(Win32FilesTest, DeleteMatchingTellsWhenThereIsNothingToDelete) {
  ASSERT_NE(missingDrive(), 0);
  struct Case {
    std::string pattern;
    int number;
  };
  // A missing directory counts as "file not found" here, unlike in openForReading, where it is
  // "path not found". A missing drive and an empty name keep the numbers checkName gives them.
  const Case cases[] = {
      {"NONE.TXT", err::kFileNotFound},
      {"*.NONE", err::kFileNotFound},
      {"NODIR\\*.TXT", err::kFileNotFound},
      {std::string(1, missingDrive()) + ":\\BGFAX\\STATUS.TXT", err::kDeviceUnavailable},
      {"", err::kBadFileNameOrNumber},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(errorOf([&] { files->deleteMatching(c.pattern); }), c.number) << c.pattern;
  }
}

// --- changeDirectory ---

TEST_F(Win32FilesTest, ChangeDirectoryOnTheCurrentDriveMovesThere) {
  ASSERT_TRUE(CreateDirectoryA(at("IN").c_str(), nullptr));
  const std::string spellings[] = {"IN", at("IN"), at("IN") + "\\", dir + "/IN/"};
  for (const std::string& path : spellings) {
    // Each spelling starts from the scratch directory again; from inside IN, the relative "IN"
    // would name IN\\IN.
    ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
    files->changeDirectory(path);
    EXPECT_EQ(test::currentDirectory(), at("IN")) << path;
  }
}

TEST_F(Win32FilesTest, ChangeDirectoryRefusesWhatIsNoDirectory) {
  writeFile(at("FILE.TXT"), "f");
  // An empty path, a missing directory and an existing ordinary file all give the same number, and
  // the current directory must stay where it was.
  const std::string paths[] = {"", "MISSING", at("MISSING\\DEEPER"), "FILE.TXT"};
  for (const std::string& path : paths) {
    EXPECT_EQ(errorOf([&] { files->changeDirectory(path); }), err::kPathNotFound) << path;
    EXPECT_EQ(test::currentDirectory(), dir);
  }
}

// Windows has one current directory per process; the one remembered for another drive sits in an
// environment variable such as "=Z:", which GetFullPathNameA consults. The fixture finds a second
// drive, works in a directory of its own there, and puts that variable back afterwards.
class Win32OtherDriveTest : public Win32FilesTest {
 protected:
  void SetUp() override {
    Win32FilesTest::SetUp();
    DWORD drives = GetLogicalDrives();
    char current = test::currentDirectory()[0];
    for (char letter = 'C'; letter <= 'Z' && other_.empty(); ++letter) {
      std::string tmp = std::string(1, letter) + ":\\tmp";
      // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so a missing \\tmp would
      // pass the directory test alone; the last comparison rules it out.
      if (letter != current && ((drives >> (letter - 'A')) & 1) &&
          (GetFileAttributesA(tmp.c_str()) & FILE_ATTRIBUTE_DIRECTORY) &&
          GetFileAttributesA(tmp.c_str()) != INVALID_FILE_ATTRIBUTES) {
        other_ = tmp;
      }
    }
    // A skipped SetUp is still followed by TearDown, which therefore has to cope with an empty
    // other_.
    if (other_.empty()) GTEST_SKIP() << "needs a second drive with \\tmp (Wine's Z:)";
    // From here on other_ is the test's own directory, or empty if that could not be made. It must
    // never reach TearDown as the shared \\tmp, because the whole tree it names is removed.
    other_ = test::makeOwnDirectory(other_, "meridox-test-");
    ASSERT_FALSE(other_.empty());
    ASSERT_TRUE(CreateDirectoryA((other_ + "\\IN").c_str(), nullptr));
    drive_ = other_.substr(0, 2);
    savedDriveDir_ = test::environment(("=" + drive_).c_str());
  }
  void TearDown() override {
    if (!other_.empty()) {
      // A null value deletes the variable, which is right if there was none before; otherwise the
      // saved directory goes back.
      SetEnvironmentVariableA(("=" + drive_).c_str(),
                              savedDriveDir_.empty() ? nullptr : savedDriveDir_.c_str());
      test::removeTree(other_);
    }
    Win32FilesTest::TearDown();
  }
  std::string driveDirectory() { return test::environment(("=" + drive_).c_str()); }

  std::string other_;
  std::string drive_;
  std::string savedDriveDir_;
};

TEST_F(Win32OtherDriveTest, ChangeDirectoryOnAnotherDriveKeepsTheCurrentDrive) {
  // The trailing backslash must not end up in the remembered directory, which is compared with
  // other_ as it stands.
  files->changeDirectory(other_ + "\\");
  EXPECT_EQ(test::currentDirectory(), dir);
  EXPECT_EQ(driveDirectory(), other_);
  // A drive-relative name now resolves there, as under cmd.exe.
  char full[MAX_PATH];
  GetFullPathNameA((drive_ + "STATUS.TXT").c_str(), sizeof full, full, nullptr);
  EXPECT_EQ(std::string(full), other_ + "\\STATUS.TXT");

  // Drive-relative: it resolves against the directory remembered by the first call, so other_
  // becomes other_\\IN.
  files->changeDirectory(drive_ + "IN");
  EXPECT_EQ(driveDirectory(), other_ + "\\IN");
  EXPECT_EQ(test::currentDirectory(), dir);
}

TEST_F(Win32OtherDriveTest, ChangeDirectoryOnAnotherDriveRefusesAMissingDirectory) {
  // Gives the drive a known directory first, so that each failed change can be seen to leave it
  // alone.
  files->changeDirectory(other_);
  writeFile(other_ + "\\FILE.TXT", "f");
  ASSERT_NE(missingDrive(), 0);
  // A drive that doesn't exist counts as a missing path here, where checkName and deleteMatching
  // report the device.
  const std::string paths[] = {other_ + "\\MISSING", other_ + "\\FILE.TXT",
                               std::string(1, missingDrive()) + ":\\IN"};
  for (const std::string& path : paths) {
    EXPECT_EQ(errorOf([&] { files->changeDirectory(path); }), err::kPathNotFound) << path;
    EXPECT_EQ(driveDirectory(), other_);
    EXPECT_EQ(test::currentDirectory(), dir);
  }
}

// --- lockCurrentDirectory ---

TEST_F(Win32FilesTest, TheDirectoryLockFileIsOneForEverySpellingOfTheDirectory) {
  std::string name = directoryLockName("C:\\FAX\\IN");
  // Case, the direction of the slashes and a trailing slash make no difference; two runs that
  // spelt the directory differently would otherwise take different locks and not wait for each
  // other.
  EXPECT_EQ(directoryLockName("c:/fax/in/"), name);
  EXPECT_NE(directoryLockName("C:\\FAX\\IN2"), name);
  char temp[MAX_PATH + 1];
  // GetTempPathA returns the length without the closing null, so the comparison covers just the
  // directory part: the lock file lies in the temporary directory, not in the one it stands for.
  DWORD length = GetTempPathA(sizeof temp, temp);
  EXPECT_EQ(name.substr(0, length), std::string(temp, length)) << name;
}

TEST_F(Win32FilesTest, ASecondRunInTheSameDirectoryWaitsForTheLock) {
  ASSERT_TRUE(CreateDirectoryA(at("OTHER").c_str(), nullptr));
  auto locked = files->lockCurrentDirectory();
  auto otherRun = std::make_unique<Win32FileSystem>();

  // Another directory is not kept waiting.
  auto elsewhere = std::async(std::launch::async, [&] {
    // The current directory belongs to the whole process, not to the thread. So this thread must
    // put it back, and the test waits for it to finish before going on with the scratch directory.
    SetCurrentDirectoryA(at("OTHER").c_str());
    auto lock = otherRun->lockCurrentDirectory();
    SetCurrentDirectoryA(dir.c_str());
  });
  ASSERT_EQ(elsewhere.wait_for(5s), std::future_status::ready);
  // Rethrows here whatever the thread threw; a ready future alone does not show success.
  elsewhere.get();

  std::atomic<bool> got{false};
  auto same = std::async(std::launch::async, [&] {
    auto lock = otherRun->lockCurrentDirectory();
    // Set only once the lock is held, so it must still be false after 400 ms of waiting.
    got = true;
  });
  EXPECT_EQ(same.wait_for(400ms), std::future_status::timeout);
  EXPECT_FALSE(got);
  locked.reset();
  ASSERT_EQ(same.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(got);
}

TEST_F(Win32FilesTest, ABreakEndsTheWaitForTheDirectoryLock) {
  clearBreak();
  auto locked = files->lockCurrentDirectory();
  auto otherRun = std::make_unique<Win32FileSystem>();
  // When the wait ended, taken in the waiting thread itself.
  auto waiting = std::async(std::launch::async, [&] {
    try {
      auto lock = otherRun->lockCurrentDirectory();
    } catch (const BreakRequested&) {
      // A filled optional means the break ended the wait; an empty one means the lock was taken
      // although the first run holds it.
      return std::optional(std::chrono::steady_clock::now());
    }
    return std::optional<std::chrono::steady_clock::time_point>();
  });
  ASSERT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  // Noted before the event is sent, so a wait ended by the break can't have an earlier time.
  auto breakAt = std::chrono::steady_clock::now();
  handleControlEvent(CTRL_C_EVENT);
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  auto ended = waiting.get();
  ASSERT_TRUE(ended) << "the lock was taken";
  EXPECT_GE(*ended, breakAt) << "the wait ended before the break";
  EXPECT_LT(*ended - breakAt, 500ms);
  // The first run keeps its lock; once it lets go, the next run gets it.
  clearBreak();
  // The lock returned is dropped at once, so the thread ends as soon as it has been granted. The
  // break had to be cleared first, or this wait would end like the one before.
  auto lockedOut = std::async(std::launch::async, [&] { otherRun->lockCurrentDirectory(); });
  EXPECT_EQ(lockedOut.wait_for(200ms), std::future_status::timeout);
  locked.reset();
  ASSERT_EQ(lockedOut.wait_for(5s), std::future_status::ready);
  lockedOut.get();
  clearBreak();
}

// A file read that is a named pipe: its bytes and its end come through, and
// a writer that keeps it open and writes nothing keeps the read waiting only
// until a break.
class Win32PipeTest : public Win32FilesTest {
 protected:
  void SetUp() override {
    Win32FilesTest::SetUp();
    clearBreak();
    // The process id keeps two test programs running at once from using the same pipe.
    name_ = "\\\\.\\pipe\\meridox-test-" + std::to_string(GetCurrentProcessId());
    // The test holds the writing end and the reader the other. A byte pipe keeps no borders
    // between writes, and the 4096-byte buffer takes these few bytes before anyone reads them.
    server_ = CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                               4096, 4096, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    // A test that closes the writer itself sets server_ back to INVALID_HANDLE_VALUE, so it is not
    // closed twice.
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
    clearBreak();
    Win32FilesTest::TearDown();
  }
  /// The reading end, opened as a run opens a status file.
  std::unique_ptr<InputFile> openReader() {
    return files->openForReading(name_, Sharing::kDenyNone);
  }
  // Needs openReader() first: writing to a pipe that nobody has opened at the other end fails.
  void write(const std::string& bytes) {
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(server_, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
    ASSERT_EQ(put, bytes.size());
  }

  std::string name_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
};

TEST_F(Win32PipeTest, ReadsWhatTheWriterWroteToItsEnd) {
  auto reader = openReader();
  write("3\r\n4\r\n");
  // What was written stays readable after the writer has gone; the reader gets those six bytes,
  // and only then is the closed pipe to count as the end, not as an error.
  CloseHandle(server_);
  server_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(read(*reader), "3\r\n4\r\n");
  EXPECT_FALSE(breakArrived());
}

TEST_F(Win32PipeTest, ABreakEndsTheReadOfASilentWriter) {
  auto reader = openReader();
  write("3\r\n");
  auto reading = std::async(std::launch::async, [&] {
    char buffer[64];
    // Must return with the three bytes that are there instead of waiting to fill all 64.
    std::size_t first = reader->read(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, first), "3\r\n");
    try {
      // Nothing more comes and the writer stays open, so only the break can end this read.
      reader->read(buffer, sizeof buffer);
    } catch (const BreakRequested&) {
      return std::optional(std::chrono::steady_clock::now());
    }
    return std::optional<std::chrono::steady_clock::time_point>();
  });
  ASSERT_EQ(reading.wait_for(300ms), std::future_status::timeout);
  auto breakAt = std::chrono::steady_clock::now();
  handleControlEvent(CTRL_C_EVENT);
  // The future has to finish before the test can return, so a read that ignored the break would
  // hang the program; closing the writer ends it and the failure gets reported.
  if (reading.wait_for(5s) != std::future_status::ready) {
    CloseHandle(server_);  // the writer goes, so that the read ends after all
    server_ = INVALID_HANDLE_VALUE;
    ADD_FAILURE() << "the break did not end the read";
  }
  auto ended = reading.get();
  ASSERT_TRUE(ended) << "the read ended without the break";
  EXPECT_GE(*ended, breakAt) << "the read ended before the break";
  EXPECT_LT(*ended - breakAt, 500ms);
}

}  // namespace
}  // namespace meridox
