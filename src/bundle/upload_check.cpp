#include "bundle/upload_check.hpp"

#include "base/strings.hpp"
#include "logger/logger.hpp"
#include "platform/file.hpp"
#include "symbols/convert.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::bundle {
namespace {

constexpr const char* kDefaultOutput = "QueloraSymbol";

}  // namespace

Result<void> CheckPlatform(bundle::UploadOption& opt) {
  opt.Platform = base::ToLowerAscii(opt.Platform);
  if (opt.Platform != "harmonyosnext") return Fail("platform not supported");
  return {};
}

Result<void> PrepareUploadOption(bundle::UploadOption& opt, const PathResolver& resolve,
                                 const WritableCheck& writable) {
  if (util::FileExists(opt.Output)) return Fail("output cannot be a file");
  if (opt.Output.empty()) {
    auto dir = resolve(kDefaultOutput);
    if (!dir) return std::unexpected(dir.error());
    // A program installed by a package (/usr/bin, /usr/local/bin, an npm package) has no
    // folder of its own to write to: the bundle belongs to the project being worked on.
    const std::string program_dir = util::DirName(*dir);
    const std::string sep(1, util::PathSeparator());
    const bool packaged = program_dir == "/usr/bin" || program_dir == "/usr/local/bin" ||
                          program_dir == "/bin" ||
                          (program_dir + sep).find(sep + "node_modules" + sep) != std::string::npos;
    const std::string& target = util::DirExists(*dir) ? *dir : program_dir;
    if (!packaged && writable(target)) {
      opt.Output = *dir;
    } else {
      auto cwd = platform::WorkingDir();
      if (!cwd) return Fail(std::move(cwd.error()));
      opt.Output = util::JoinPath(*cwd, kDefaultOutput);
    }
  }

  if (!opt.SourceMap && !opt.NameCache && !opt.Symbol) {
    opt.SourceMap = opt.NameCache = opt.Symbol = true;
  }
  if (opt.DemangleBatchSize < 1) opt.DemangleBatchSize = symbols::kDefaultDemangleBatchSize;
  if (opt.UploadRetries < 1) opt.UploadRetries = 0;
  return {};
}

}  // namespace quelora::bundle
