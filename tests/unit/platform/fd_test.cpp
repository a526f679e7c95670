#include "platform/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace quelora::platform {
namespace {

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesExactlyOnceWhereverOwnershipEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    UniqueFd a(fds[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), fds[0]);
    UniqueFd c;
    c = std::move(b);
    EXPECT_TRUE(isOpen(fds[0]));
  }
  EXPECT_FALSE(isOpen(fds[0]));

  UniqueFd w(fds[1]);
  EXPECT_TRUE(w.Close("pipe").has_value());
  EXPECT_FALSE(isOpen(fds[1]));
  EXPECT_FALSE(w.valid());
  EXPECT_TRUE(w.Close("pipe").has_value());  // a second Close is a no-op
}

TEST(WriteAll, WholeBufferReachesThePipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  UniqueFd r(fds[0]), w(fds[1]);
  const std::string data(40000, 'q');  // less than a pipe holds, more than one page
  ASSERT_TRUE(WriteAll(w.get(), data, "pipe"));
  w.reset();
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(r.get(), buf, sizeof buf)) > 0;)
    got.append(buf, static_cast<size_t>(n));
  EXPECT_EQ(got, data);
}

TEST(WriteAll, FailureNamesTheOperationPathAndReason) {
  UniqueFd fd(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  if (!fd.valid()) GTEST_SKIP() << "no /dev/full on this system";
  auto r = WriteAll(fd.get(), "bytes", "/out/file.zip");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "write /out/file.zip: no space left on device");
}

}  // namespace
}  // namespace quelora::platform
