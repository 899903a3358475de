/* The floor a forward run is measured against: the least a program can do
 * that reads the same three files, writes the job, runs it and logs the fax.
 *   meridox_floor HOME_DIR INBOUND_DIR [--delete]   (directories end in '/')
 * With --delete it also deletes the status file and the job afterwards, as
 * meridox must. Started as a job (/C NAME), it does nothing: a job that adds
 * no memory of its own to meridox's peak. */

#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

static int readWhole(const char* dir, const char* name) {
  char path[4096];
  char buffer[4096];
  snprintf(path, sizeof path, "%s%s", dir, name);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) {
  }
  close(fd);
  return n < 0 ? -1 : 0;
}

static int writeFile(const char* dir, const char* name, const char* text, int flags) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s", dir, name);
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0666);
  if (fd < 0) return -1;
  size_t size = strlen(text);
  ssize_t written = write(fd, text, size);
  return close(fd) == 0 && written == (ssize_t)size ? 0 : -1;
}

static int deleteFile(const char* dir, const char* name) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s", dir, name);
  return unlink(path);
}

int main(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "/C") == 0) return 0;
  int deleting = argc == 4 && strcmp(argv[3], "--delete") == 0;
  if (argc != 3 && !deleting) return 1;
  const char* home = argv[1];
  const char* inbound = argv[2];
  if (readWhole(home, "MERIDOX.CFG") || readWhole(home, "STATUS.RCV") ||
      readWhole(home, "HOLD.LST")) {
    return 1;
  }
  /* 37 bytes, as the job meridox writes. */
  if (writeFile(inbound, "FLOOR.BAT", "BGFAX /SEND RCV0042.FAX     5550123\r\n", O_TRUNC)) return 1;
  char* const args[] = {"/bin/true", "/C", "FLOOR.BAT", NULL};
  pid_t child;
  int status;
  if (posix_spawn(&child, args[0], NULL, NULL, args, environ) != 0) return 1;
  if (waitpid(child, &status, 0) != child) return 1;
  if (deleting && (deleteFile(home, "STATUS.RCV") || deleteFile(inbound, "FLOOR.BAT"))) return 1;
  /* 90 bytes, as meridox's record of a forwarded fax. */
  if (writeFile(home, "FLOOR.LOG",
                "Fax file RCV0042.FAX received at 14:03:27 on 06-15-1996 from 555 010 0199 "
                "was forwarded \r\n",
                O_APPEND)) {
    return 1;
  }
  return 3;
}
