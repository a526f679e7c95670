// `upload --platform harmonyosnext <path>...`: collects the debug information of a build
// (source maps, name caches, symbol files), packs it into one bundle and uploads it.
#include "cmd/upload.hpp"

#include <memory>

#include "bundle/conductor.hpp"
#include "bundle/upload_check.hpp"
#include "bundle/upload_option.hpp"
#include "config/product_type.hpp"
#include "platform/interrupt.hpp"
#include "symbols/convert.hpp"
#include "util/file.hpp"

namespace quelora::cmd {
namespace {

constexpr const char* kExamples =
    "  # a HarmonyOS NEXT project: collect, pack and upload its debug information\n"
    "  quelora-cli upload --platform harmonyosnext ./MyApp\n"
    "\n"
    "  # only the bundle, kept in ./out, without uploading it\n"
    "  quelora-cli upload --platform harmonyosnext ./MyApp --no-upload --output ./out";

// The action: runs the conductor over the paths with the prepared options. Whatever
// the conductor meets is in its log; a run whose work was not done fails (unless
// --allow-failure).
Result<void> runUpload(Session& session, const bundle::UploadOption& opt, bool allow_failure,
                       const cli::Args& args) {
  // Ctrl-C or SIGTERM stops the run, which removes what it made (Execute gives 130/143).
  const platform::InterruptScope interrupts;
  auto done = bundle::ProcessUploadPaths(args, opt, session.Service());
  if (done || allow_failure) return {};
  return Fail(cli::WorkNotDone(done.error().message()));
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
  f.String("output", "", &o.Output, "",
           "Specify the output directory (without it: QueloraSymbol beside the program, or in the "
           "working directory when a package installed the program)");
  f.Bool("remove-output", "", &o.RemoveOutput, false,
         "Automatically remove the ZIP file after upload");
  f.Bool("no-upload", "", &o.NoUpload, false,
         "Collect files and create a ZIP file without uploading");
  f.Int("demangle-batch-size", "", &o.DemangleBatchSize, symbols::kDefaultDemangleBatchSize,
        "Specify the demangle batch size");
  f.Int("upload-retries", "", &o.UploadRetries, 0, "Specify the upload retries");
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdUpload(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  // The hooks own the options, so they live as long as the command.
  auto opt = std::make_shared<bundle::UploadOption>();
  auto allow_failure = std::make_shared<bool>(false);
  cmd->Use = "upload --platform harmonyosnext [path]...";
  cmd->Short = "Collect and upload debug information";
  cmd->Example = kExamples;
  addFlags(cmd->Flags(), *opt);
  cmd->Flags().Bool("allow-failure", "", allow_failure.get(), false,
                    "Exit with status 0 even if nothing was collected or uploaded");
  cmd->Flags().Lookup("platform")->value_words = {"harmonyosnext"};
  cmd->Flags().Lookup("output")->value_is_path = true;
  cmd->ArgsArePaths = true;
  cmd->PreRunCheck = [&session, opt](cli::Command&, const cli::Args&) -> Result<void> {
    if (auto r = bundle::CheckPlatform(*opt); !r) return r;
    // Without --product-type, the one the platform implies, as if it had been given.
    config::GlobalFlags flags = session.Flags();
    if (auto r = config::SettleProductType(flags.ProductType, opt->Platform); !r) return r;
    if (auto r = bundle::PrepareUploadOption(*opt, util::ResolveBesideExecutable); !r) return r;
    session.SettleFlags(flags);
    // A bundle that is not uploaded needs no service settings.
    return session.ReadConfiguration(opt->NoUpload ? ConfigNeed::ProductType : ConfigNeed::Service);
  };
  cmd->Run = [&session, opt, allow_failure](cli::Command&, const cli::Args& args) {
    return runUpload(session, *opt, *allow_failure, args);
  };
  return cmd;
}

}  // namespace quelora::cmd
