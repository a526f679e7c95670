#pragma once
// Runs tools/local-service for the client tests: a real HTTP server on 127.0.0.1 whose
// replies can be bent with rules, and which counts the connections it served.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/http_client.hpp"

extern char** environ;

namespace quelora::testsupport {

using net::ClientOptions;
using net::HttpClient;
using net::HttpRequest;
using net::TransportSettings;

class LocalService {
 public:
  explicit LocalService(std::string token) : token_(std::move(token)) {
    char tmpl[] = "/tmp/quelora-api-test-XXXXXX";
    data_dir_ = ::mkdtemp(tmpl);
    const std::string script =
        std::string(QUELORA_SOURCE_DIR) + "/tools/local-service/local_service.py";
    // stdout carries the URL line; stdin stays open while this process lives, so the
    // server also ends if the test dies.
    int fds[2], in[2];
    if (::pipe(fds) != 0 || ::pipe(in) != 0) std::abort();
    stdin_ = in[1];
    const std::string log = data_dir_ + "/service.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    std::vector<std::string> args = {"python3",    script,    "--token",          token_,
                                     "--data-dir", data_dir_, "--exit-with-stdin"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    ::close(in[0]);
    std::FILE* out = ::fdopen(fds[0], "r");
    char line[256] = {0};
    if (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
      url_ = line;
      while (!url_.empty() && (url_.back() == '\n' || url_.back() == '\r')) url_.pop_back();
    }
    if (out != nullptr) std::fclose(out);
  }

  ~LocalService() {
    if (stdin_ >= 0) ::close(stdin_);
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }

  bool ok() const { return url_.rfind("http://", 0) == 0; }
  const std::string& url() const { return url_; }
  const std::string& data_dir() const { return data_dir_; }

  nlohmann::json Control(const std::string& method, const std::string& what,
                         const nlohmann::json* body = nullptr) {
    HttpRequest req{method, url_ + "/__control/" + what, {}, std::nullopt};
    std::string text;
    if (body != nullptr) {
      text = body->dump();
      req.body = text;
    }
    auto resp = control_.Send(req);
    if (!resp || resp->status != 200) return nullptr;
    return nlohmann::json::parse(resp->body);
  }

  void SetRules(const nlohmann::json& rules) { Control("POST", "rules", &rules); }
  void ClearRules() { Control("DELETE", "rules"); }
  nlohmann::json Stats() { return Control("GET", "stats"); }

  // Everything the service received, one object per request.
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(data_dir_ + "/requests.jsonl");
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    }
    return out;
  }

 private:
  std::string token_;
  std::string data_dir_;
  std::string url_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  HttpClient control_{ClientOptions{.transport = TransportSettings{}}};
};

// A test suite sharing one local service (started once, with the token `Token`); every test
// starts with no misbehaviour rules. A derived SetUp calls this one first and stops on a fatal
// failure.
template <const char* const& Token>
class LocalServiceSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new LocalService(Token); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(service_->ok()) << "local service did not start (python3 needed)";
    service_->ClearRules();
  }

  static inline LocalService* service_ = nullptr;
};

}  // namespace quelora::testsupport
