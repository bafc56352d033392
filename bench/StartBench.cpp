// A whole run of the built program from its start to the menu and out:
// standard input a pipe that holds "3\n" (Quit), standard output /dev/null.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// Runs the program once; returns its wait status, or -1 when it could not
// be started.
int RunToMenuAndQuit() {
  int Input[2];
  if (pipe(Input) != 0) return -1;
  if (write(Input[1], "3\n", 2) != 2) {
    close(Input[0]);
    close(Input[1]);
    return -1;
  }
  close(Input[1]);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Input[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&Actions, Input[0]);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char Program[] = DROPWRIGHT_PROGRAM;
  char* Arguments[] = {Program, nullptr};
  pid_t Child;
  int Started = posix_spawn(&Child, Program, &Actions, nullptr, Arguments, environ);
  posix_spawn_file_actions_destroy(&Actions);
  close(Input[0]);
  if (Started != 0) return -1;
  int Status = 0;
  while (waitpid(Child, &Status, 0) < 0)
    if (errno != EINTR) return -1;
  return Status;
}

void StartToMenu(benchmark::State& State) {
  for (auto _ : State) {
    int Status = RunToMenuAndQuit();
    if (Status < 0 || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
      State.SkipWithError("the program did not start, or did not quit with status 0");
      return;
    }
  }
}
BENCHMARK(StartToMenu)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
