/* The mirror floor: a forward run's own system calls, by name and in the same
 * order from main to exit, with the same files and sizes, and nothing else.
 * It does not check its input: it reads the files meridox reads, and writes
 * what meridox writes for the benchmark's one status file.
 *
 * When meridox's calls change, `scripts/bench mirror` shows where this list
 * and a traced run part; each block below names the step it stands for. */

#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static volatile sig_atomic_t interrupted;
static void onInterrupt(int signal) { (void)signal, interrupted = 1; }

static void onEnding(int signal) { (void)signal, interrupted = 2; }

static void setHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(signal, &action, NULL);
}

/* The block and unblock of the ending signals around a step's bookkeeping. */
static void maskedStep(void) {
  sigset_t ending, old;
  sigemptyset(&ending);
  sigaddset(&ending, SIGHUP);
  sigaddset(&ending, SIGQUIT);
  sigaddset(&ending, SIGTERM);
  sigprocmask(SIG_BLOCK, &ending, &old);
  sigprocmask(SIG_SETMASK, &old, NULL);
}

/* open, fstat, and the two fcntl calls that clear O_NONBLOCK. */
static int openForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat info;
  fstat(fd, &info);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

/* open and fstat: the log's first open, and the start of its second. */
static int openLog(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  struct stat info;
  fstat(fd, &info);
  return fd;
}

/* The hold on the log, and the look that its name still names it. */
static void holdLog(int fd, const char* path) {
  flock(fd, LOCK_EX | LOCK_NB);
  struct stat named, open;
  fstatat(AT_FDCWD, path, &named, 0);
  fstat(fd, &open);
}

/* fstat again, and the read of the log's last 128 bytes. */
static void readTail(int fd) {
  struct stat info;
  fstat(fd, &info);
  char tail[128];
  off_t from = info.st_size > 128 ? info.st_size - 128 : 0;
  if (info.st_size > 0) pread(fd, tail, (size_t)(info.st_size - from), from);
}

/* Line `index` (from 0) of CR LF lines, into `out`. */
static void line(const char* text, int index, char* out, size_t size) {
  for (; index > 0; --index) text = strstr(text, "\r\n") + 2;
  size_t n = (size_t)(strstr(text, "\r\n") - text);
  if (n >= size) n = size - 1;
  memcpy(out, text, n);
  out[n] = '\0';
}

static void deleteFile(const char* path) {
  struct stat info;
  fstatat(AT_FDCWD, path, &info, AT_SYMLINK_NOFOLLOW);
  unlinkat(AT_FDCWD, path, 0);
}

int main(void) {
  /* The standard handles' check, the ignored signals, the terminal probe,
   * the break handler and the handlers of the ending signals. */
  for (int fd = 0; fd < 3; ++fd) fcntl(fd, F_GETFD);
  setHandler(SIGPIPE, SIG_IGN, 0);
  setHandler(SIGXFSZ, SIG_IGN, 0);
  isatty(0);
  isatty(1);
  setHandler(SIGINT, onInterrupt, 0);
  setHandler(SIGTERM, onEnding, SA_NODEFER | SA_RESETHAND);
  setHandler(SIGHUP, onEnding, SA_NODEFER | SA_RESETHAND);
  setHandler(SIGQUIT, onEnding, SA_NODEFER | SA_RESETHAND);
  maskedStep();

  /* The settings. */
  char config[4096], statusPath[4096], holdPath[4096], logPath[4096], inbound[4096], home[4096];
  int configFd = openForReading("MERIDOX.CFG");
  ssize_t configSize = read(configFd, config, sizeof config - 1);
  config[configSize > 0 ? configSize : 0] = '\0';
  line(config, 2, statusPath, sizeof statusPath);
  line(config, 3, holdPath, sizeof holdPath);
  line(config, 4, logPath, sizeof logPath);
  line(config, 7, inbound, sizeof inbound);
  line(config, 8, home, sizeof home);
  inbound[strlen(inbound) - 1] = '\0';
  home[strlen(home) - 1] = '\0';

  /* The log, the status file and the hold list, then their reads. */
  int logFd = openLog(logPath);
  int statusFd = openForReading(statusPath);
  int holdFd = openForReading(holdPath);
  char buffer[4096];
  read(statusFd, buffer, sizeof buffer);
  read(holdFd, buffer, sizeof buffer);
  write(1, "NO MATCH DETECTED\n", 18);

  /* The inbound directory, its lock and the job. */
  chdir(inbound);
  int dirFd = open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  flock(dirFd, LOCK_EX | LOCK_NB);
  int jobDir = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  int jobFd = open("SEND.BAT", O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
  struct stat info;
  fstat(jobFd, &info);
  fcntl(jobFd, F_SETFL, fcntl(jobFd, F_GETFL) & ~O_NONBLOCK);

  /* Close all: the reads, the log, the settings, then the job's write. */
  close(statusFd);
  close(holdFd);
  close(logFd);
  close(configFd);
  static const char job[] = "BGFAX /SEND RCV0042.FAX     5550123\r\n";
  pwrite(jobFd, job, sizeof job - 1, 0);
  close(jobFd);

  /* The job, with SIGQUIT ignored meanwhile. */
  maskedStep();
  setHandler(SIGQUIT, SIG_IGN, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t set;
  sigemptyset(&set);
  posix_spawnattr_setsigmask(&attributes, &set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &set);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* comspec = getenv("COMSPEC");
  char* const args[] = {comspec, "/C", "SEND.BAT", NULL};
  pid_t child;
  int status;
  if (posix_spawn(&child, comspec, NULL, &attributes, args, environ) == 0) {
    waitpid(child, &status, 0);
  }
  setHandler(SIGQUIT, onEnding, SA_NODEFER | SA_RESETHAND);
  maskedStep();

  /* Home, the log again and its hold; back where the job ran for the two
   * deletions, then the directory's lock. */
  chdir(home);
  logFd = openLog(logPath);
  holdLog(logFd, logPath);
  fchdir(jobDir);
  deleteFile(statusPath);
  deleteFile("SEND.BAT");
  flock(dirFd, LOCK_UN);
  close(dirFd);
  close(jobDir);

  /* The record: home again, the clock, the tail, the append. */
  chdir(home);
  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);
  readTail(logFd);
  char record[128];
  int recordSize = snprintf(record, sizeof record,
                            "Fax file RCV0042.FAX received at %02d:%02d:%02d on %02d-%02d-%04d "
                            "from 555 010 0199 was forwarded \r\n",
                            local.tm_hour, local.tm_min, local.tm_sec, local.tm_mon + 1,
                            local.tm_mday, local.tm_year + 1900);
  write(logFd, record, (size_t)recordSize);
  flock(logFd, LOCK_UN);
  close(logFd);

  /* The closing screen, line by line, and the exit. */
  static const char* const screen[] = {
      "                            MERIDOX V6.00 BETA\n",
      " \n",
      "                 Written and kept up by the meridox developers\n",
      " \n",
      " \n",
      " \n",
      " \n",
      "EXITING WITH ERRORLEVEL 3\n"};
  for (size_t i = 0; i < sizeof screen / sizeof screen[0]; ++i) {
    write(1, screen[i], strlen(screen[i]));
  }
  maskedStep();
  _exit(3);
}
