/* Runs a program and writes the peak resident set of its process, in KiB, to
 * a file:  meridox_peak_rss OUT_FILE PROGRAM [ARG...]
 * A process's peak includes the pages of whatever it was before its exec: a
 * big spawner's pages would count. This helper is small and static, and it
 * forks rather than sharing its pages, so what it reports is the program's. */

#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 100;
  pid_t child = fork();
  if (child < 0) return 101;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(102);
  }
  int status;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 103;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL) return 104;
  fprintf(out, "%ld\n", usage.ru_maxrss);
  if (fclose(out) != 0) return 104;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 105;
}
