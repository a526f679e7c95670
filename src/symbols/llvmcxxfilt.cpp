#include "symbols/llvmcxxfilt.hpp"

#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "logger/logger.hpp"
#include "util/file.hpp"

namespace quelora::symbols {
namespace {

// A demangler program is a few megabytes; far more means the setting names something else.
constexpr size_t kMaxDemanglerBytes = size_t{256} << 20;

class fileProvider final : public llvmCxxfiltProvider {
 public:
  fileProvider(std::string path, std::shared_ptr<const Bytes> bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}
  std::shared_ptr<const Bytes> GetBinData() const override { return bytes_; }
  std::string GetName() const override { return path_; }

 private:
  std::string path_;
  std::shared_ptr<const Bytes> bytes_;
};

class llvmProvider final : public llvmCxxfiltProvider {
 public:
  std::shared_ptr<const Bytes> GetBinData() const override { return nullptr; }
  std::string GetName() const override { return "llvm"; }
  bool InProcess() const override { return true; }
  std::string Demangle(const std::string& name) const override { return CxxfiltDemangle(name); }
};

struct State {
  std::mutex mu;
  std::shared_ptr<const llvmCxxfiltProvider> provider;  // null until chosen
};

State& state() {
  static State s;
  return s;
}

}  // namespace

Result<std::shared_ptr<const llvmCxxfiltProvider>> NewFileProvider(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec) return Fail(path + ": " + ec.message());
  if (fs::is_directory(st)) return Fail(path + ": is a directory");
  if (!fs::is_regular_file(st)) return Fail(path + ": not a regular file");
  auto content = util::ReadWholeFile(path, kMaxDemanglerBytes);
  if (!content) return Fail(content.error());
  auto bytes = std::make_shared<Bytes>(content->begin(), content->end());
  if (bytes->empty()) return Fail(path + ": file is empty");
  return std::make_shared<const fileProvider>(path, std::move(bytes));
}

std::shared_ptr<const llvmCxxfiltProvider> NewLLVMProvider() {
  return std::make_shared<const llvmProvider>();
}

std::shared_ptr<const llvmCxxfiltProvider> ProviderForSetting(const char* value) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "none") == 0) {
    return std::make_shared<const defaultProvider>();
  }
  if (std::strcmp(value, "llvm") == 0) return NewLLVMProvider();
  auto provider = NewFileProvider(value);
  if (!provider) {
    logger::Warn("cannot use the demangler named by ", kDemanglerEnv, ", error:", provider.error(),
                 ", names are not demangled");
    return std::make_shared<const defaultProvider>();
  }
  return *provider;
}

std::shared_ptr<const llvmCxxfiltProvider> CurrentProvider() {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (!s.provider) {
    s.provider = ProviderForSetting(std::getenv(kDemanglerEnv));
    logger::Debug("demangler provider: ", s.provider->GetName());
  }
  return s.provider;
}

void SetProvider(std::shared_ptr<const llvmCxxfiltProvider> provider) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.provider = provider ? std::move(provider) : std::make_shared<const defaultProvider>();
}

std::shared_ptr<const Bytes> GetLLVMCxxFilt() { return CurrentProvider()->GetBinData(); }

std::string_view TempFilePattern() {
#ifdef _WIN32
  return "llvm-cxxfilt-*.exe";
#else
  return "llvm-cxxfilt-*";
#endif
}

}  // namespace quelora::symbols
