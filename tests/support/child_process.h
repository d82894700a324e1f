#pragma once
// A program the test starts itself, with its output in a log file, stopped by its pid (never by
// name) when the test is done with it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace rumble::test {

// Waits up to `seconds` for a child to end; then kills it. Its exit status, or -1 when a signal
// or the wait's end stopped it.
inline int WaitForExit(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ChildProcess {
 public:
  // Standard output and error both go to `log`. With `env`, the program sees those entries
  // ("NAME=value") as its whole environment instead of the test's.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, std::filesystem::path log,
               std::optional<std::vector<std::string>> env = std::nullopt)
      : log_(std::move(log)) {
    std::vector<std::string> copies;
    copies.push_back(program);
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> envp;
    if (env) {
      for (auto& entry : *env) envp.push_back(entry.data());
      envp.push_back(nullptr);
    }
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), env ? envp.data() : environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~ChildProcess() { Stop(SIGKILL); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }

  // Sends the signal and waits (at most `seconds`, then SIGKILL) for the program to end: its
  // exit status, or -1 when a signal or the wait's end stopped it.
  int Stop(int signal = SIGTERM, double seconds = 10.0) {
    if (pid_ <= 0) return -1;
    kill(pid_, signal);
    const int status = WaitForExit(pid_, seconds);
    pid_ = -1;
    return status;
  }

  // Waits for the program to end by itself: its exit status, or -signal when a signal ended it.
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits up to `seconds` for the text to show in the log.
  bool WaitForLog(const std::string& text, double seconds = 10.0) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

}  // namespace rumble::test
