// A throwaway PostgreSQL cluster for a test: initdb in a temporary folder, the server on a Unix
// socket there (no TCP), stopped by its pid at the end. PostgreSQL refuses to run as root, so a
// test running as root runs it as the "postgres" user (or "nobody"). Where the programs are
// missing or cannot run, Ready() is false and Why() says why, for the test to skip with; in CI
// (CI=true) a cluster that is installed and does not start fails the test instead, so a green
// CI run means the PostgreSQL tests ran (RUMBLE_NEED_POSTGRES).
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace rumble::backend::testing {

class PostgresCluster {
 public:
  PostgresCluster() {
    const std::string bin = BinDir();
    if (bin.empty()) {
      why_ = "PostgreSQL's server programs are not installed (scripts/install-deps.sh installs postgresql)";
      return;
    }
    installed_ = true;
    if (geteuid() == 0) {
      const passwd* user = getpwnam("postgres");
      if (!user) user = getpwnam("nobody");
      if (!user) {
        why_ = "running as root and there is no user to run PostgreSQL as";
        return;
      }
      uid_ = user->pw_uid;
      gid_ = user->pw_gid;
      if (chown(dir_.str().c_str(), uid_, gid_) != 0) {
        why_ = "cannot hand the cluster's folder to the PostgreSQL user";
        return;
      }
    }
    const std::string data = (dir_.path() / "data").string();
    const int initdb = Run({bin + "/initdb", "-D", data, "-U", "rumble", "--auth=trust", "-E", "UTF8", "--no-sync",
                            "--no-instructions"});
    if (initdb != 0) {
      why_ = "initdb failed here: " + Log();
      return;
    }
    pid_ = Spawn({bin + "/postgres", "-D", data, "-k", dir_.str(), "-p", std::to_string(port_), "-c",
                  "listen_addresses=", "-c", "fsync=off", "-c", "max_connections=200"});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (PQping(Url("postgres").c_str()) == PQPING_OK) {
        ready_ = true;
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    why_ = "the PostgreSQL server did not start: " + Log();
  }

  ~PostgresCluster() {
    if (pid_ <= 0) return;
    kill(pid_, SIGINT);  // a fast shutdown
    test::WaitForExit(pid_, 10.0);
  }

  bool Ready() const { return ready_; }
  const std::string& Why() const { return why_; }
  // When not Ready: whether the test must fail rather than skip.
  bool MustRun() const {
    const char* ci = std::getenv("CI");
    return installed_ && ci != nullptr && std::string_view(ci) == "true";
  }

  // The address of a database of the cluster, over its Unix socket.
  std::string Url(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_.str() + "&port=" + std::to_string(port_) + "&user=rumble";
  }

  // A new empty database; its address, or empty when it cannot be made.
  std::string NewDatabase() {
    const std::string name = "t" + std::to_string(++databases_);
    PGconn* c = PQconnectdb(Url("postgres").c_str());
    bool ok = PQstatus(c) == CONNECTION_OK;
    if (ok) {
      PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
      ok = PQresultStatus(r) == PGRES_COMMAND_OK;
      PQclear(r);
    }
    PQfinish(c);
    return ok ? Url(name) : std::string();
  }

 private:
  static std::string BinDir() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
      if (std::filesystem::exists(entry.path() / "bin" / "initdb")) found.push_back(entry.path() / "bin");
    if (found.empty()) return {};
    std::sort(found.begin(), found.end());
    return found.back().string();
  }

  pid_t Spawn(const std::vector<std::string>& args) {
    const std::string log = (dir_.path() / "log").string();
    std::vector<std::string> copies(args);
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      if (uid_ != 0 && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0)) _exit(126);
      execv(argv[0], argv.data());
      _exit(127);
    }
    return pid;
  }

  // Runs a program to its end (at most a minute); its exit status.
  int Run(const std::vector<std::string>& args) {
    const pid_t pid = Spawn(args);
    return pid <= 0 ? -1 : test::WaitForExit(pid, 60.0);
  }

  std::string Log() const {
    std::ifstream in(dir_.path() / "log");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    return s.size() > 600 ? s.substr(s.size() - 600) : s;
  }

  test::TempDir dir_{"rumble-pg"};
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  int port_ = 5432;  // names the socket in our own folder only: no TCP, nothing to collide with
  pid_t pid_ = -1;
  bool installed_ = false;
  bool ready_ = false;
  std::string why_;
  int databases_ = 0;
};

}  // namespace rumble::backend::testing

// Skips the test where `cluster` cannot run, or fails it where it must run (MustRun).
#define RUMBLE_NEED_POSTGRES(cluster)                                                           \
  do {                                                                                          \
    if (!(cluster).Ready()) {                                                                   \
      if ((cluster).MustRun()) FAIL() << "PostgreSQL is installed but cannot run: " << (cluster).Why(); \
      GTEST_SKIP() << "PostgreSQL cannot run here: " << (cluster).Why();                        \
    }                                                                                           \
  } while (false)
