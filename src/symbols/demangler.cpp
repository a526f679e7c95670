#include "symbols/demangler.hpp"

#include <llvm/Demangle/Demangle.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "platform/process.hpp"
#include "platform/system.hpp"
#include "util/file.hpp"

namespace quelora::symbols {
namespace {

// A demangler program is a few megabytes; far more means the setting names something else.
constexpr size_t kMaxDemanglerBytes = size_t{256} << 20;

class FileProvider final : public DemanglerProvider {
 public:
  FileProvider(std::string path, std::shared_ptr<const Bytes> bytes)
      : path_(std::move(path)), bytes_(std::move(bytes)) {}
  std::shared_ptr<const Bytes> GetBinData() const override { return bytes_; }
  std::string GetName() const override { return path_; }

 private:
  std::string path_;
  std::shared_ptr<const Bytes> bytes_;
};

class LlvmProvider final : public DemanglerProvider {
 public:
  std::shared_ptr<const Bytes> GetBinData() const override { return nullptr; }
  std::string GetName() const override { return "llvm"; }
  bool InProcess() const override { return true; }
  std::string Demangle(const std::string& name) const override { return CxxfiltDemangle(name); }
};

struct State {
  std::mutex mu;
  std::shared_ptr<const DemanglerProvider> provider;  // null until chosen
  std::optional<std::string> setting;                 // what the run asked for
};

State& state() {
  static State s;
  return s;
}

}  // namespace

Result<std::shared_ptr<const DemanglerProvider>> NewFileProvider(const std::string& path) {
  auto st = platform::Stat(path);
  // The system's own sentence for the reason, as the user may know it from other tools.
  if (!st)
    return Fail(path + ": " + std::generic_category().message(base::ErrorNumber(st.error())));
  if (st->IsDir()) return Fail(path + ": is a directory");
  if (!st->IsRegular()) return Fail(path + ": not a regular file");
  auto content = util::ReadWholeFile(path, kMaxDemanglerBytes);
  if (!content) return Fail(content.error());
  auto bytes = std::make_shared<Bytes>(content->begin(), content->end());
  if (bytes->empty()) return Fail(path + ": file is empty");
  return std::make_shared<const FileProvider>(path, std::move(bytes));
}

std::shared_ptr<const DemanglerProvider> NewLLVMProvider() {
  return std::make_shared<const LlvmProvider>();
}

std::shared_ptr<const DemanglerProvider> ProviderForSetting(const char* value) {
  if (value == nullptr || *value == '\0' || std::strcmp(value, "none") == 0) {
    return std::make_shared<const NoDemangler>();
  }
  if (std::strcmp(value, "llvm") == 0) return NewLLVMProvider();
  auto provider = NewFileProvider(value);
  if (!provider) {
    logger::Warn("cannot use the demangler named by ", kDemanglerEnv, ", error:", provider.error(),
                 ", names are not demangled");
    return std::make_shared<const NoDemangler>();
  }
  return *provider;
}

std::shared_ptr<const DemanglerProvider> CurrentProvider() {
  State& s = state();
  std::lock_guard lock(s.mu);
  if (!s.provider) {
    s.provider = ProviderForSetting(s.setting ? s.setting->c_str() : nullptr);
    logger::Debug("demangler provider: ", s.provider->GetName());
  }
  return s.provider;
}

void UseDemanglerSetting(std::optional<std::string> value) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.setting = std::move(value);
  s.provider.reset();
}

void SetProvider(std::shared_ptr<const DemanglerProvider> provider) {
  State& s = state();
  std::lock_guard lock(s.mu);
  s.provider = provider ? std::move(provider) : std::make_shared<const NoDemangler>();
}

std::string TempFilePattern() {
  return "llvm-cxxfilt-*" + std::string(platform::kExecutableSuffix);
}

// The per-name rule of llvm-cxxfilt for command-line arguments with its default options on a
// non-Mach-O host: no underscore is stripped and type names are not demangled. Note that
// llvm::demangle itself differs (it also retries without a leading underscore and tries the
// Microsoft scheme), so it must not be used here.
std::string CxxfiltDemangle(const std::string& name) {
  std::string result;
  if (llvm::nonMicrosoftDemangle(name.c_str(), result)) return result;
  if (std::strncmp(name.c_str(), "__imp_", 6) == 0) {
    if (char* thunk = llvm::itaniumDemangle(name.c_str() + 6, nullptr, nullptr, nullptr)) {
      result = std::string("import thunk for ") + thunk;
      std::free(thunk);
      return result;
    }
  }
  return name;
}

}  // namespace quelora::symbols
