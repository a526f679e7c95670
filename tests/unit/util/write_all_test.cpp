#include "util/write_all.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace quelora::util {
namespace {

TEST(WriteAll, WholeBufferReachesThePipe) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data(40000, 'q');  // less than a pipe holds, more than one page
  ASSERT_TRUE(WriteAll(fds[1], data, "pipe"));
  ::close(fds[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  EXPECT_EQ(got, data);
}

TEST(WriteAll, FailureNamesTheOperationPathAndReason) {
  const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full on this system";
  auto r = WriteAll(fd, "bytes", "/out/file.zip");
  ::close(fd);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "write /out/file.zip: no space left on device");
}

}  // namespace
}  // namespace quelora::util
