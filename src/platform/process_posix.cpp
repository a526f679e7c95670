#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/path_error.hpp"
#include "base/strings.hpp"
#include "platform/fd_posix.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace quelora::platform {
namespace {

struct Pipe {
  posix::UniqueFd read, write;
};

Result<void> makePipe(Pipe& p) {
  int fds[2];
  // Close-on-exec so that programs started by other threads at the same time do not inherit
  // the write end and keep our reader waiting for an end of file.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Fail(base::SystemError("pipe", errno));
  p.read.reset(fds[0]);
  p.write.reset(fds[1]);
  return {};
}

class FileActions {
 public:
  FileActions() { ::posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { ::posix_spawn_file_actions_destroy(&fa_); }
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

std::string signalName(int sig) {
  const char* name = ::strsignal(sig);
  return base::ToLowerAscii(name != nullptr ? std::string(name) : "signal " + std::to_string(sig));
}

// Reads both pipes until both reach end of file.
Result<void> drain(int out_fd, int err_fd, ProcessOutput& output) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&output.out, &output.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(base::SystemError("poll", errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  return {};
}

}  // namespace

Result<ProcessOutput> RunProcess(const std::string& program, const std::vector<std::string>& args) {
  Pipe out, err;
  if (auto r = makePipe(out); !r) return std::unexpected(r.error());
  if (auto r = makePipe(err); !r) return std::unexpected(r.error());

  FileActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), 1);
  ::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), 2);

  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  int rc = 0;
  // A program written just before it runs can briefly be "busy" (ETXTBSY) while a program
  // started by another thread still holds an inherited descriptor of it between its fork and
  // its exec; that clears within moments, so try again a few times.
  for (int attempt = 0;; ++attempt) {
    rc = ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != ETXTBSY || attempt >= 50) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2 + attempt));
  }
  out.write.reset();
  err.write.reset();
  if (rc != 0) return Fail(base::PathError("fork/exec", program, rc));

  ProcessOutput output;
  Result<void> drained = drain(out.read.get(), err.read.get(), output);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail(base::SystemError("wait", errno));
  }
  if (!drained) return std::unexpected(drained.error());

  std::string failure;
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    failure = "exit status " + std::to_string(WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    failure = "signal: " + signalName(WTERMSIG(status));
  }
  if (!failure.empty()) {
    if (std::string line = base::FirstLine(output.err); !line.empty()) failure += ": " + line;
    return Fail(failure);
  }
  return output;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

}  // namespace quelora::platform
