// InterruptScope in a child process of its own: which signals are noted, which end the process
// the second time, and which stay ignored.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/interrupt.hpp"

namespace quelora::platform {
namespace {

// Runs `body` in a forked child and gives its wait status. The child's exit status is what
// `body` returns.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

TEST(InterruptScope, FirstSignalNotedSecondEndsTheProcess) {
  for (int signo : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signo);
    const int status = inChild([signo] {
      const InterruptScope scope;
      ::raise(signo);
      if (InterruptSignal() != signo) return 2;
      ::raise(signo);  // the default action: the process ends here
      return 3;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), signo);
  }
}

TEST(InterruptScope, BrokenPipeCountsOnlyForStandardOutput) {
  const int status = inChild([] {
    int fds[2];
    if (::pipe(fds) != 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) return 2;
    const InterruptScope scope;
    ::raise(SIGPIPE);  // standard output still has its reader
    if (InterruptSignal() != 0) return 3;
    ::close(fds[0]);
    // A write meets the closed pipe; the run is stopped, and later writes do not end it.
    for (int i = 0; i < 2; ++i) {
      if (::write(STDOUT_FILENO, "x", 1) != -1) return 4;
    }
    return InterruptSignal() == SIGPIPE ? 0 : 5;
  });
  ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(InterruptScope, AnIgnoredSignalStaysIgnoredAndComesBack) {
  const int status = inChild([] {
    ::signal(SIGHUP, SIG_IGN);
    {
      const InterruptScope scope;
      ::raise(SIGHUP);
      if (InterruptSignal() != 0) return 2;
    }
    struct sigaction now {};
    ::sigaction(SIGHUP, nullptr, &now);
    return now.sa_handler == SIG_IGN ? 0 : 3;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace quelora::platform
