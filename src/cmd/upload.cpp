// `upload --platform harmonyosnext <path>...`: collects the debug information of a build
// (source maps, name caches, symbol files), packs it into one bundle and uploads it.
#include "cmd/upload.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "cmd/endpoint.hpp"
#include "cmd/runtime.hpp"
#include "bundle/upload_check.hpp"
#include "config/config.hpp"
#include "config/global_flags.hpp"
#include "logger/logger.hpp"
#include "platform/interrupt.hpp"
#include "platform/terminal.hpp"
#include "harmony/process.hpp"
#include "bundle/pipeline.hpp"
#include "bundle/upload_option.hpp"
#include "util/file.hpp"
#include "util/path.hpp"

namespace quelora::cmd {
namespace {

// Relative path arguments are taken relative to the program's directory, which a binary
// shipped inside a project relies on. Users often mean the working directory, and a wrong
// guess only ends in "no files to collect", so say so when the working directory holds the
// path and the program's directory does not.
void warnAboutRelativePaths(const cli::Args& paths) {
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

// One updating status line while the bundle goes up: bytes sent, bytes in all and the rate,
// redrawn at most a few times a second.
class UploadProgress {
 public:
  void Report(int64_t sent, int64_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (!started_) {
      started_ = true;
      start_ = now;
    } else if (sent < total && now - shown_ < std::chrono::milliseconds(200)) {
      return;
    }
    shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double mb = 1e6;
    char line[128];
    std::snprintf(line, sizeof line, "uploading: %.1f/%.1f MB, %.1f MB/s", sent / mb, total / mb,
                  seconds > 0 ? sent / mb / seconds : 0.0);
    logger::SetStatusLine(line);
  }
  void Done() {
    started_ = false;
    logger::SetStatusLine("");
  }

 private:
  bool started_ = false;
  std::chrono::steady_clock::time_point start_, shown_;
};

// The action: runs the bundle pipeline over the paths with the prepared options. Whatever
// the pipeline meets is in its log; the command itself ends normally.
Result<void> runUpload(bundle::UploadOption& opt, const cli::Args& args) {
  // Ctrl-C or SIGTERM stops the pipeline, which removes what it made (Execute gives 130/143).
  const platform::InterruptScope interrupts;
  warnAboutRelativePaths(args);
  bundle::PipelineEnv env;
  env.Endpoint = ConfiguredEndpoint();
  if (config::GlobalConfig) env.AppToken = config::GlobalConfig->Base.AppToken;
  env.Collect = harmony::Process;
  env.Client = runtime().client;
  if (runtime().wait) env.Sleep = runtime().wait;
  UploadProgress progress;
  if (platform::IsTerminal(stderr)) {
    env.OnProgress = [&](int64_t sent, int64_t total) { progress.Report(sent, total); };
    env.OnProgressDone = [&] { progress.Done(); };
  }
  bundle::ProcessUploadPaths(args, opt, env);
  return {};
}

void addFlags(cli::FlagSet& f, bundle::UploadOption& o) {
  f.String("app-version", "", &o.AppVersion, "", "Specify the app version");
  f.String("build-id", "", &o.BuildId, "", "Specify the build ID");
  f.String("platform", "", &o.Platform, "",
           "Specify the platform (case insensitive). Currently, only 'harmonyosnext' is "
           "supported");
  f.Bool("sourcemap", "", &o.SourceMap, false, "Collect only source maps");
  f.Bool("namecache", "", &o.NameCache, false, "Collect only name cache files");
  f.Bool("symbol", "", &o.Symbol, false, "Collect only debug information from shared object files");
  f.String("product", "", &o.Product, "default", "Specify the product name");
  f.String("target", "", &o.Target, "default", "Specify the target name");
  f.StringSlice("module", "", &o.Modules, "Specify the module name(s)");
  f.StringSlice("package", "", &o.Packages, "Specify the package name(s)");
  f.String("output", "", &o.Output, "", "Specify the output directory");
  f.Bool("remove-output", "", &o.RemoveOutput, false,
         "Automatically remove the ZIP file after upload");
  f.Bool("no-upload", "", &o.NoUpload, false,
         "Collect files and create a ZIP file without uploading");
  f.Int("demangle-batch-size", "", &o.DemangleBatchSize, 4096, "Specify the demangle batch size");
  f.Int("upload-retries", "", &o.UploadRetries, 0, "Specify the upload retries");
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdUpload() {
  auto cmd = std::make_unique<cli::Command>();
  // The hooks own the options, so they live as long as the command.
  auto opt = std::make_shared<bundle::UploadOption>();
  cmd->Use = "upload";
  cmd->Short = "Collect and upload debug information";
  addFlags(cmd->Flags(), *opt);
  cmd->Flags().Lookup("platform")->value_words = {"harmonyosnext"};
  cmd->Flags().Lookup("output")->value_is_path = true;
  cmd->ArgsArePaths = true;
  cmd->PreRunE = [opt](cli::Command&, const cli::Args&) -> Result<void> {
    if (auto r = bundle::PrepareUploadOption(*opt, config::GlobalFlags.ProductType, util::ResolveAbsPath);
        !r) {
      return r;
    }
    return config::LoadConfig();
  };
  cmd->Run = [opt](cli::Command&, const cli::Args& args) { return runUpload(*opt, args); };
  return cmd;
}

}  // namespace quelora::cmd
