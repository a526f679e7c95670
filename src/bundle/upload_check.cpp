#include "bundle/upload_check.hpp"

#include <unistd.h>

#include "config/product_type.hpp"
#include "logger/logger.hpp"
#include "symbols/elfparser.hpp"
#include "util/file.hpp"
#include "util/path.hpp"
#include "base/strings.hpp"

namespace quelora::bundle {

Result<void> PrepareUploadOption(bundle::UploadOption& opt, std::string& product_type,
                                 const PathResolver& resolve) {
  opt.Platform = base::ToLowerAscii(opt.Platform);
  if (opt.Platform != "harmonyosnext") return Fail("platform not supported");

  if (product_type.empty()) product_type = config::GetProductTypeByPlatform(opt.Platform);
  if (!config::IsValidProductType(product_type)) {
    return Fail("productType: " + product_type + " is not supported");
  }

  if (util::FileExists(opt.Output)) return Fail("output cannot be a file");
  if (opt.Output.empty()) {
    auto dir = resolve("QueloraSymbol");
    if (!dir) return std::unexpected(dir.error());
    opt.Output = *dir;
  }

  if (!opt.SourceMap && !opt.NameCache && !opt.Symbol) {
    opt.SourceMap = opt.NameCache = opt.Symbol = true;
  }
  if (opt.DemangleBatchSize < 1) opt.DemangleBatchSize = symbols::kDefaultDemangleBatchSize;
  if (opt.UploadRetries < 1) opt.UploadRetries = 0;
  return {};
}

void WarnAboutRelativePaths(const std::vector<std::string>& paths) {
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return;
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  for (const std::string& p : paths) {
    if (p.empty() || util::IsAbsPath(p)) continue;
    auto resolved = util::ResolveAbsPath(p);
    if (!resolved) continue;
    const std::string here = util::JoinPath(cwd, p);
    const bool there = util::FileExists(*resolved) || util::DirExists(*resolved);
    if (!there && (util::FileExists(here) || util::DirExists(here))) {
      logger::Warn("relative path ", p, " is resolved against the program's directory: ",
                   *resolved, " does not exist, but ", here,
                   " does; pass an absolute path to collect it");
    }
  }
}

}  // namespace quelora::bundle
