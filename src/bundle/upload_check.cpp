#include "bundle/upload_check.hpp"

#include "config/product_type.hpp"
#include "symbols/elfparser.hpp"
#include "util/file.hpp"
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

}  // namespace quelora::bundle
