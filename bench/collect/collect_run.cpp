// Runs one HarmonyOS NEXT collection, as the upload command will:
//   collect_run <collection dir> <path>... [--module M] [--package P] [--log-level L]
//               [--limit N]
// All three kinds are collected. --limit N bounds the conversions at once with a limiter of N
// slots instead of the shared one (one slot per available processor); --limit 25 lets the
// nested pools run as many as they can. Prints the app version and build id found.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "logger/logger.hpp"
#include "harmony/conversion_limiter.hpp"
#include "harmony/process_internal.hpp"

int main(int argc, char** argv) {
  namespace hos = quelora::harmony;
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <collection dir> <path>... [--module M] [--package P] "
                 "[--log-level L] [--limit N]\n",
                 argv[0]);
    return 2;
  }
  quelora::bundle::UploadOption option;
  option.Platform = "harmonyosnext";
  option.SourceMap = option.NameCache = option.Symbol = true;
  option.Product = option.Target = "default";
  option.Output = argv[1];
  std::string level = "info";
  std::unique_ptr<hos::ConversionLimiter> limiter;
  std::vector<std::string> paths;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--module" && hasValue) {
      if (!option.Modules) option.Modules.emplace();
      option.Modules->push_back(argv[++i]);
    } else if (a == "--package" && hasValue) {
      if (!option.Packages) option.Packages.emplace();
      option.Packages->push_back(argv[++i]);
    } else if (a == "--log-level" && hasValue) {
      level = argv[++i];
    } else if (a == "--limit" && hasValue) {
      limiter = std::make_unique<hos::ConversionLimiter>(std::atoi(argv[++i]));
    } else {
      paths.push_back(a);
    }
  }
  quelora::logger::InitLog(level);
  std::error_code ec;
  std::filesystem::create_directories(option.Output, ec);
  hos::CollectContext context;
  context.limiter = limiter.get();
  auto r = hos::processWith(paths, option, context);
  if (!r) {
    std::fprintf(stderr, "collection failed: %s\n", r.error().message().c_str());
    return 1;
  }
  std::printf("app version: %s\nbuild id: %s\n", option.AppVersion.c_str(), option.BuildId.c_str());
  return 0;
}
