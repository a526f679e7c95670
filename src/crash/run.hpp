#pragma once
// `crash resolve`: a fault log read as a stream and written again with the answer for each of
// the app's frames, or as one JSON record per frame.

#include <cstddef>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "crash/debug_info.hpp"

namespace quelora::crash {

struct ResolveRequest {
  std::string log;  // the fault log; "-" for `input`
  std::vector<std::string> debugInfo;
  GatherOptions gather;
  bool json = false;
};

struct ResolveOutcome {
  size_t frames = 0;     // every frame read, the system's too
  size_t appFrames = 0;  // the app's: native frames outside the system, ArkTS frames
  size_t resolved = 0;   // app frames answered (or already in source form)
};

// Gathers the debug information, then reads the log line by line: as text, each line is
// written to `out` as it was, each app frame followed by an indented "-> ..." answer, and a
// summary line ("N of M app frames resolved") ends it; as JSON, `out` gets the list of frame
// records alone and the summary goes to `err`. Lines in sections that hold no frames (HiLog,
// Maps, ...) are passed through unread. Errors: the debug information or the log cannot be
// read, the log holds binary data, an interrupt.
Result<ResolveOutcome> ResolveCrashLog(const ResolveRequest& request, std::istream& input,
                                       std::ostream& out, std::ostream& err);

// The summary line: "2 of 3 app frames resolved", or "no app frames (5 system frames)".
std::string Summary(const ResolveOutcome& outcome);

}  // namespace quelora::crash
