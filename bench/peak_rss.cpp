// Runs a program and prints its peak resident set size in KiB, from the rusage of that one child,
// then exits with its exit status: peak_rss PROGRAM [ARGUMENTS...]
// The peak must be measured from a small process: Linux carries a process's peak over into the
// program it executes, so a child forked by a larger parent (Python) reports the parent's peak
// whenever its own is smaller.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) < 0) return 2;
  std::printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
