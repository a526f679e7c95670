// Multipart bodies with file parts streamed from a stream: the same bytes as in memory, read
// in any piece size, restartable at any offset, and a file that shrinks while it is sent.
#include "net/multipart.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/body_reader.hpp"

namespace quelora::net {
namespace {

using testsupport::ReadAll;
using testsupport::Stream;

std::string Content() {
  std::string s;
  for (int i = 0; i < 100000; ++i) s += static_cast<char>((i * 7919) % 251);
  return s;
}

std::string InMemory(const std::string& content) {
  MultipartWriter w("BOUND");
  w.AddFile("file", "a \"b\"\\c.map", content);
  w.AddField("releaseName", "1.0");
  return w.Finish();
}

TEST(MultipartStream, SameBytesAsInMemoryInAnyPieceSize) {
  const std::string content = Content();
  const std::string want = InMemory(content);
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, size_t{1} << 20}) {
    MultipartWriter w("BOUND");
    ASSERT_TRUE(w.AddFile("file", "a \"b\"\\c.map", Stream(content), "mem"));
    w.AddField("releaseName", "1.0");
    std::unique_ptr<BodySource> body = w.FinishBody();
    EXPECT_EQ(body->Size(), static_cast<int64_t>(want.size()));
    EXPECT_EQ(ReadAll(*body, piece), want) << piece;
  }
}

TEST(MultipartStream, FinishReadsStreamedPartsToo) {
  MultipartWriter w("BOUND");
  ASSERT_TRUE(w.AddFile("file", "a \"b\"\\c.map", Stream("DATA\r\n"), "mem"));
  w.AddField("releaseName", "1.0");
  EXPECT_EQ(w.Finish(), InMemory("DATA\r\n"));
}

TEST(MultipartStream, EmptyFileAndFileOnlyForms) {
  MultipartWriter w("B");
  ASSERT_TRUE(w.AddFile("file", "e", Stream(""), "mem"));
  EXPECT_EQ(w.Finish(),
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"e\"\r\n"
            "Content-Type: application/octet-stream\r\n\r\n\r\n--B--\r\n");
}

TEST(MultipartStream, SeekRestartsAnywhere) {
  const std::string content = Content();
  const std::string want = InMemory(content);
  MultipartWriter w("BOUND");
  ASSERT_TRUE(w.AddFile("file", "a \"b\"\\c.map", Stream(content), "mem"));
  w.AddField("releaseName", "1.0");
  std::unique_ptr<BodySource> body = w.FinishBody();
  for (size_t offset :
       {size_t{0}, size_t{1}, size_t{50}, size_t{5000}, want.size() - 10, want.size()}) {
    ASSERT_TRUE(body->Seek(static_cast<int64_t>(offset)));
    EXPECT_EQ(ReadAll(*body, 3000), want.substr(offset)) << offset;
  }
  EXPECT_FALSE(body->Seek(static_cast<int64_t>(want.size()) + 1));
  EXPECT_FALSE(body->Seek(-1));
}

TEST(MultipartStream, OnlyTheRestOfAStreamFromItsPosition) {
  auto in = Stream("skipKEEP");
  in->seekg(4);
  MultipartWriter w("B");
  ASSERT_TRUE(w.AddFile("file", "f", std::move(in), "mem"));
  const std::string body = w.Finish();
  EXPECT_NE(body.find("\r\n\r\nKEEP\r\n--B--\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("skip"), std::string::npos);
}

TEST(MultipartStream, AFileThatShrinksWhileSentIsAReadError) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("quelora-shrink-" + std::to_string(::getpid())))
          .string();
  std::ofstream(path, std::ios::binary) << std::string(10000, 'x');
  MultipartWriter w("B");
  ASSERT_TRUE(
      w.AddFile("file", "f", std::make_unique<std::ifstream>(path, std::ios::binary), path));
  std::unique_ptr<BodySource> body = w.FinishBody();
  std::filesystem::resize_file(path, 100);
  std::string buf(65536, '\0');
  Result<size_t> n = body->Read(buf.data(), buf.size());
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error().message(),
            "read " + path + ": the file became shorter while it was being sent");
  std::filesystem::remove(path);
}

TEST(MultipartStream, UnseekableStreamIsRefused) {
  struct NoSeek : std::streambuf {};
  NoSeek buf;
  auto in = std::make_unique<std::istream>(&buf);
  MultipartWriter w("B");
  auto r = w.AddFile("file", "f", std::move(in), "thing");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "read thing: cannot find the file's size");
}

}  // namespace
}  // namespace quelora::net
