#pragma once
// Demangler providers. A provider either supplies the bytes of a demangler executable (which
// the symbol-file code writes to a temporary file and runs with batches of names), or
// demangles in this process, or has nothing, in which case names are shown as stored.
//
// The provider in use is chosen once per process and only read afterwards, so conversions
// running on several threads share it without locking beyond a pointer copy.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelora::symbols {

using Bytes = std::vector<std::uint8_t>;

class DemanglerProvider {
 public:
  virtual ~DemanglerProvider() = default;
  // The demangler executable for the running platform, or null when there is none.
  virtual std::shared_ptr<const Bytes> GetBinData() const = 0;
  // A name for the provider, for diagnostics only.
  virtual std::string GetName() const = 0;
  // True for providers that demangle inside this process through Demangle; they supply no
  // executable, and no temporary file or child process is involved.
  virtual bool InProcess() const { return false; }
  // The display name of one stored name (only called when InProcess()).
  virtual std::string Demangle(const std::string& name) const { return name; }
};

// Demangles nothing: every display name stays equal to its stored name.
class NoDemangler final : public DemanglerProvider {
 public:
  std::shared_ptr<const Bytes> GetBinData() const override { return nullptr; }
  std::string GetName() const override { return "default"; }
};

// The bytes of a demangler executable, read from `path` once, when the provider is made.
// Fails when the path is not a readable, non-empty regular file.
Result<std::shared_ptr<const DemanglerProvider>> NewFileProvider(const std::string& path);

// Demangles in this process with LLVM's demangler, the code that llvm-cxxfilt runs.
std::shared_ptr<const DemanglerProvider> NewLLVMProvider();

// What llvm-cxxfilt (LLVM 14, default options, non-Mach-O host) prints for `name` given as a
// command-line argument: Itanium, Rust and D encodings are demangled, "__imp_" + an Itanium
// name becomes "import thunk for " + its demangled form, and anything else (Microsoft names,
// an extra leading underscore as in "__Z3foov", malformed names) comes back unchanged.
std::string CxxfiltDemangle(const std::string& name);

// The environment variable that picks the demangler.
inline constexpr const char* kDemanglerEnv = "QUELORA_DEMANGLER";

// The provider for a value of QUELORA_DEMANGLER: null (unset), "" or "none" give NoDemangler;
// "llvm" the in-process demangler; anything else is the path of a demangler executable. A path
// that cannot be used is logged as a warning and gives NoDemangler.
std::shared_ptr<const DemanglerProvider> ProviderForSetting(const char* value);

// The value of QUELORA_DEMANGLER the run was given (nothing when unset), from which the
// provider in use is chosen when it is first asked for. Start-up code calls it once.
void UseDemanglerSetting(std::optional<std::string> value);
// The provider in use. Unless start-up code called SetProvider first, it is chosen from the
// setting of UseDemanglerSetting the first time it is asked for (with a warning when the
// setting cannot be used), and never changes afterwards.
std::shared_ptr<const DemanglerProvider> CurrentProvider();
// Replaces the provider in use (start-up code and tests). Not meant to race with conversions.
void SetProvider(std::shared_ptr<const DemanglerProvider> provider);

// Name pattern of the temporary demangler executable; '*' is the random part.
std::string TempFilePattern();

}  // namespace quelora::symbols
