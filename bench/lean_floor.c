/* The lean floor: the least a program can do that does a forward run's job.
 * Started in the directory of MERIDOX.CFG, it reads the three files and
 * splits them into lines, cuts the two fields, compares the sender with each
 * hold-list line up to "EOF", reads the clock, writes SEND.BAT, runs the job
 * named by COMSPEC and waits for it, deletes the status file and the job, and
 * appends the record to the log. Exits with 3 as a forward run does, or 1. */

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxLines = 600, kBuffer = 1 << 16 };

struct Lines {
  char text[kBuffer];
  const char* line[kMaxLines];
  size_t length[kMaxLines];
  int count;
};

/* Reads a whole (small) file and splits it at each CR LF. */
static int readLines(const char* path, struct Lines* lines) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t size = read(fd, lines->text, sizeof lines->text);
  close(fd);
  if (size < 0) return -1;
  const char* p = lines->text;
  const char* end = lines->text + size;
  lines->count = 0;
  while (p < end && lines->count < kMaxLines) {
    const char* cr = memchr(p, '\r', (size_t)(end - p));
    if (cr == NULL) cr = end;
    lines->line[lines->count] = p;
    lines->length[lines->count++] = (size_t)(cr - p);
    p = cr + 2;
  }
  return 0;
}

static void copyLine(const struct Lines* lines, int index, char* out, size_t size) {
  size_t n = lines->length[index] < size - 1 ? lines->length[index] : size - 1;
  memcpy(out, lines->line[index], n);
  out[n] = '\0';
}

/* Characters `start` (from 1) to `start + width - 1` of a line, as far as it reaches. */
static size_t cut(const char* line, size_t length, size_t start, size_t width, char* out) {
  size_t n = length < start ? 0 : length - start + 1;
  if (n > width) n = width;
  memcpy(out, line + start - 1, n);
  out[n] = '\0';
  return n;
}

static int writeAll(int fd, const char* text, size_t size) {
  return write(fd, text, size) == (ssize_t)size ? 0 : -1;
}

int main(void) {
  static struct Lines config, status, hold;
  char statusPath[4096], holdPath[4096], logPath[4096], destination[256], inbound[4096];
  if (readLines("MERIDOX.CFG", &config) != 0 || config.count < 9) return 1;
  copyLine(&config, 2, statusPath, sizeof statusPath);
  copyLine(&config, 3, holdPath, sizeof holdPath);
  copyLine(&config, 4, logPath, sizeof logPath);
  copyLine(&config, 5, destination, sizeof destination);
  copyLine(&config, 7, inbound, sizeof inbound);
  if (readLines(statusPath, &status) != 0 || status.count < 3) return 1;
  if (readLines(holdPath, &hold) != 0) return 1;

  char fileName[12], sender[13];
  size_t fileNameLength = cut(status.line[2], status.length[2], 33, 11, fileName);
  size_t senderLength = cut(status.line[2], status.length[2], 46, 12, sender);
  for (int i = 0; i < hold.count; ++i) {
    if (hold.length[i] == 3 && memcmp(hold.line[i], "EOF", 3) == 0) break;
    if (hold.length[i] == senderLength && memcmp(hold.line[i], sender, senderLength) == 0) {
      return 1; /* held: not what the benchmark runs */
    }
  }

  time_t now = time(NULL);
  struct tm local;
  localtime_r(&now, &local);

  char job[512];
  size_t inboundLength = strlen(inbound);
  if (inboundLength > 1 && inbound[inboundLength - 1] == '/') inbound[inboundLength - 1] = 0;
  if (chdir(inbound) != 0) return 1;
  /* The destination starts at the next 14-column stop after the name. */
  int pad = 14 - (int)((12 + fileNameLength) % 14);
  int jobLength =
      snprintf(job, sizeof job, "BGFAX /SEND %s%*s%s\r\n", fileName, pad, "", destination);
  int fd = open("SEND.BAT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0 || writeAll(fd, job, (size_t)jobLength) != 0 || close(fd) != 0) return 1;

  const char* comspec = getenv("COMSPEC");
  if (comspec == NULL) return 1;
  char* const args[] = {(char*)comspec, "/C", "SEND.BAT", NULL};
  pid_t child;
  int waitStatus;
  if (posix_spawn(&child, comspec, NULL, NULL, args, environ) != 0) return 1;
  if (waitpid(child, &waitStatus, 0) != child) return 1;
  if (unlink(statusPath) != 0 || unlink("SEND.BAT") != 0) return 1;

  char record[256];
  int recordLength = snprintf(
      record, sizeof record,
      "Fax file %s received at %02d:%02d:%02d on %02d-%02d-%04d from %s was forwarded \r\n",
      fileName, local.tm_hour, local.tm_min, local.tm_sec, local.tm_mon + 1, local.tm_mday,
      local.tm_year + 1900, sender);
  fd = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0 || writeAll(fd, record, (size_t)recordLength) != 0 || close(fd) != 0) return 1;
  return 3;
}
