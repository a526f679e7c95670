// `sourcemaps resolve <file>:<line>:<column>...`: the original position of browser frames.
#include <iostream>
#include <memory>
#include <string>

#include "cli/command.hpp"
#include "cmd/sourcemaps.hpp"
#include "sourcemaps/resolve.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"

namespace quelora::cmd {
namespace {

struct ResolveFlags {
  std::string map;
  bool json = false;
};

util::JsonObject resolvedJson(const sourcemaps::Resolved& r) {
  util::JsonObject o{{"frame", r.frame}};
  if (r.mapped) {
    o.emplace_back("source", r.source);
    o.emplace_back("line", static_cast<int64_t>(r.line));
    o.emplace_back("column", static_cast<int64_t>(r.column));
  } else {
    o.emplace_back("source", nullptr);
    o.emplace_back("line", nullptr);
    o.emplace_back("column", nullptr);
  }
  o.emplace_back("name", r.name ? util::JsonValue(*r.name) : util::JsonValue(nullptr));
  if (r.error) o.emplace_back("error", *r.error);
  return o;
}

Result<void> runResolve(const ResolveFlags& flags, const cli::Args& args) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  const std::vector<sourcemaps::Resolved> resolved =
      sourcemaps::ResolveFrames(args, flags.map, err);
  bool failed = false;
  std::vector<util::JsonObject> list;
  for (const sourcemaps::Resolved& r : resolved) {
    if (r.error) {
      failed = true;
      cli::WriteErrorLine(err, *r.error);
      err << std::flush;
    }
    if (flags.json) {
      list.push_back(resolvedJson(r));
    } else if (!r.error) {
      out << util::ShownText(r.frame, out) << " -> ";
      if (!r.mapped) {
        out << "no mapping\n";
        continue;
      }
      out << util::ShownText(r.source, out) << ":" << r.line << ":" << r.column;
      if (r.name) out << " " << util::ShownText(*r.name, out);
      out << "\n";
    }
  }
  if (flags.json) out << util::JsonList(list);
  out << std::flush;
  if (failed) return Fail(cli::WorkNotDone("some frames could not be resolved"));
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdSourcemapsResolve() {
  auto cmd = std::make_unique<cli::Command>();
  auto flags = std::make_shared<ResolveFlags>();
  cmd->Use = "resolve <file>:<line>:<column>...";
  cmd->Short = "Show the original position of frames as a browser prints them";
  cmd->Example = "  quelora-cli sourcemaps resolve dist/app.min.js:1:2048";
  cmd->Flags().String("map", "", &flags->map, "",
                      "Use this source map `file` for every frame instead of the pairing.");
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print one record per frame as JSON on standard output.");
  cmd->Flags().Lookup("map")->value_is_path = true;
  cmd->ArgsArePaths = true;
  cmd->PreRunCheck = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("at least one frame <file>:<line>:<column> must be given");
    return {};
  };
  cmd->Run = [flags](cli::Command&, const cli::Args& args) { return runResolve(*flags, args); };
  return cmd;
}

}  // namespace quelora::cmd
