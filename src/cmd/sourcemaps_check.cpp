// `sourcemaps check <path>...`: each source map `release upload --sourcemap` would send,
// decoded completely: "ok", or each problem found.
#include <iostream>
#include <memory>
#include <string>

#include "cmd/sourcemaps.hpp"
#include "platform/interrupt.hpp"
#include "sourcemaps/check.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"
#include "webbuild/candidates.hpp"

namespace quelora::cmd {
namespace {

struct CheckFlags {
  bool json = false;
};

Result<void> runCheck(const Session& session, const CheckFlags& flags, const cli::Args& args) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  webbuild::CandidateSettings settings;
  settings.ProductType = session.Settings().Values.Base.ProductType;
  const platform::InterruptScope interrupts;
  // With JSON, standard output carries the list alone.
  const sourcemaps::CheckOutcome outcome =
      sourcemaps::CheckMaps(args, settings, flags.json ? err : out, err);
  if (platform::Interrupted()) return Fail(platform::InterruptedError());

  size_t failed = 0, warned = 0;
  std::vector<util::JsonObject> list;
  for (const sourcemaps::MapReport& m : outcome.maps) {
    failed += !m.errors.empty();
    warned += m.errors.empty() && !m.warnings.empty();
    if (flags.json) {
      list.push_back({{"path", m.path},
                      {"jsName", m.jsName},
                      {"errors", m.errors},
                      {"warnings", m.warnings},
                      {"mappings", static_cast<int64_t>(m.mappings)}});
      continue;
    }
    const std::string path = util::ShownText(m.path, out);
    if (m.errors.empty() && m.warnings.empty()) out << path << ": ok\n";
    for (const std::string& e : m.errors) {
      out << path << ": error: " << util::ShownText(e, out) << "\n";
    }
    for (const std::string& w : m.warnings) {
      out << path << ": warning: " << util::ShownText(w, out) << "\n";
    }
  }
  if (flags.json) {
    out << util::JsonList(list);
  } else {
    out << outcome.maps.size() << (outcome.maps.size() == 1 ? " source map" : " source maps")
        << " checked: " << failed << " with errors, " << warned << " with warnings only\n";
  }
  out << std::flush;
  // What could not be read was not checked: the check is not complete.
  if (std::optional<std::string> left_out = webbuild::LeftOutMessage(outcome.left_out)) {
    if (failed > 0) *left_out += "; " + std::to_string(failed) + " source maps have errors";
    return Fail(cli::WorkNotDone(*left_out, false));
  }
  if (outcome.maps.empty()) return Fail(cli::WorkNotDone("no source maps found", false));
  if (failed > 0) {
    return Fail(cli::WorkNotDone(std::to_string(failed) + " source maps have errors"));
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCmdSourcemapsCheck(Session& session) {
  auto cmd = std::make_unique<cli::Command>();
  auto flags = std::make_shared<CheckFlags>();
  cmd->Use = "check <path>...";
  cmd->Short = "Check the source maps release upload --sourcemap would send";
  cmd->Example = "  quelora-cli sourcemaps check ./dist";
  cmd->Flags().Bool("json", "", &flags->json, false,
                    "Print one record per map as JSON on standard output.");
  cmd->ArgsArePaths = true;
  cmd->PreRunCheck = [](cli::Command&, const cli::Args& args) -> Result<void> {
    if (args.empty()) return Fail("at least one path must be given");
    return {};
  };
  cmd->Run = [&session, flags](cli::Command&, const cli::Args& args) {
    return runCheck(session, *flags, args);
  };
  return cmd;
}

}  // namespace quelora::cmd
