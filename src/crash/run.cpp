#include "crash/run.hpp"

#include <memory>
#include <optional>

#include "crash/log_lines.hpp"
#include "crash/resolve.hpp"
#include "platform/interrupt.hpp"
#include "symbols/symbol_file_reader.hpp"
#include "util/file.hpp"
#include "util/json_out.hpp"
#include "util/shown_text.hpp"

namespace quelora::crash {
namespace {

// Longer lines are passed through without being read as frames: no frame is that long, and a
// log without line feeds must not be held whole.
constexpr size_t kMaxLine = 64 * 1024;
constexpr size_t kChunk = 64 * 1024;

std::string lineText(const Answer& a) {
  std::string s = std::to_string(a.line);
  if (a.lineEnd > a.line) s += "-" + std::to_string(a.lineEnd);
  if (a.column > 0) s += ":" + std::to_string(a.column);
  return s;
}

// The indented line under a frame: "-> Func()+92 at src/napi_init.cpp:23".
std::string answerText(const Answer& a) {
  if (!a.resolved) return "-> not resolved: " + a.reason;
  if (!a.note.empty()) return "-> " + a.note;
  std::string s = "-> " + a.function;
  if (a.offset) s += "+" + std::to_string(*a.offset);
  if (a.file.empty()) return s + " (no line information)";
  return s + (a.function.empty() ? "" : " at ") + a.file + ":" + lineText(a);
}

util::JsonValue textOrNull(const std::string& s) {
  return s.empty() ? util::JsonValue(nullptr) : util::JsonValue(s);
}
util::JsonValue numberOrNull(int64_t n) {
  return n > 0 ? util::JsonValue(n) : util::JsonValue(nullptr);
}

class LogReader {
 public:
  LogReader(const ResolveRequest& request, DebugInfo& info, std::ostream& out)
      : request_(request), resolver_(info), out_(out) {}

  void Line(std::string_view line);
  // Text passed through as it is: part of a line too long to read.
  void Passed(std::string_view text) {
    if (!request_.json) out_ << util::ShownText(text, out_);
  }
  const ResolveOutcome& Outcome() const { return outcome_; }
  std::vector<util::JsonObject>& Records() { return records_; }

 private:
  void Frame(std::string_view line, const LogLine& l);

  const ResolveRequest& request_;
  Resolver resolver_;
  std::ostream& out_;
  ResolveOutcome outcome_;
  std::vector<util::JsonObject> records_;
  bool frames_here_ = true;  // the current section may hold frames
  std::string section_;
  std::string thread_;
  int64_t order_ = 0;  // frames so far in the section or thread
};

void LogReader::Line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Outside the stack sections only a header can matter; the rest is not even looked at.
  const bool may_be_header = line.ends_with(':') || line.starts_with("==");
  if (frames_here_ || may_be_header) {
    const LogLine l = ReadLogLine(line);
    switch (l.kind) {
      case LineKind::StackSection:
      case LineKind::OtherSection:
        frames_here_ = l.kind == LineKind::StackSection;
        section_ = l.section;
        thread_.clear();
        order_ = 0;
        break;
      case LineKind::Thread:
        if (frames_here_) {
          thread_ = l.thread;
          order_ = 0;
        }
        break;
      case LineKind::Native:
      case LineKind::ArkTs:
        if (frames_here_) {
          Frame(line, l);
          return;
        }
        break;
      case LineKind::Other:
        break;
    }
  }
  if (!request_.json) out_ << util::ShownText(line, out_) << "\n";
}

void LogReader::Frame(std::string_view line, const LogLine& l) {
  const bool native = l.kind == LineKind::Native;
  const bool app = native ? !IsSystemObject(l.native.path) : !IsSystemSource(l.arkts.file);
  ++outcome_.frames;
  const int64_t index = native ? l.native.index : l.arkts.index;
  const int64_t order = order_++;
  std::optional<Answer> answer;
  if (app) {
    answer = native ? resolver_.Native(l.native) : resolver_.ArkTs(l.arkts);
    ++outcome_.appFrames;
    outcome_.resolved += answer->resolved;
  }
  if (!request_.json) {
    out_ << util::ShownText(line, out_) << "\n";
    if (answer) {
      const size_t indent = line.find_first_not_of(" \t");
      out_ << line.substr(0, indent == std::string_view::npos ? 0 : indent) << "    "
           << util::ShownText(answerText(*answer), out_) << "\n";
    }
    return;
  }
  const size_t start = line.find_first_not_of(" \t");
  util::JsonObject r{
      {"section", textOrNull(section_)},
      {"thread", textOrNull(thread_)},
      {"index", index >= 0 ? index : order},
      {"kind", std::string(native ? "native" : "arkts")},
      {"app", app},
      {"input", std::string(line.substr(start == std::string_view::npos ? 0 : start))},
  };
  const Answer a = answer.value_or(Answer{});
  const bool known = a.resolved;
  r.emplace_back("function", known ? textOrNull(a.function) : util::JsonValue(nullptr));
  r.emplace_back("offset", known && a.offset ? util::JsonValue(static_cast<int64_t>(*a.offset))
                                             : util::JsonValue(nullptr));
  r.emplace_back("file", known ? textOrNull(a.file) : util::JsonValue(nullptr));
  r.emplace_back("line", known ? numberOrNull(a.line) : util::JsonValue(nullptr));
  r.emplace_back("column", known ? numberOrNull(a.column) : util::JsonValue(nullptr));
  r.emplace_back("resolved", known);
  r.emplace_back("reason",
                 app ? textOrNull(a.reason) : util::JsonValue(std::string("a system frame")));
  r.emplace_back("note", textOrNull(a.note));
  records_.push_back(std::move(r));
}

// Feeds `in` to the reader line by line, in pieces of bounded size.
Result<void> readLines(std::istream& in, const std::string& name, LogReader& reader) {
  std::string pending;
  bool overlong = false;  // the current line is being passed through
  bool first = true;
  std::unique_ptr<char[]> buf(new char[kChunk]);
  for (;;) {
    if (platform::Interrupted()) return Fail(platform::InterruptedError());
    in.read(buf.get(), static_cast<std::streamsize>(kChunk));
    const auto n = static_cast<size_t>(in.gcount());
    if (in.bad()) return Fail("read " + name + ": read error");
    if (n == 0) break;
    std::string_view chunk(buf.get(), n);
    if (first) {
      first = false;
      if (chunk.find('\0') != std::string_view::npos) {
        return Fail(name + ": not a fault log (it holds binary data)");
      }
      if (chunk.starts_with("\xEF\xBB\xBF")) chunk.remove_prefix(3);
    }
    while (!chunk.empty()) {
      const size_t nl = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, nl);
      chunk.remove_prefix(nl == std::string_view::npos ? chunk.size() : nl + 1);
      if (overlong) {
        reader.Passed(piece);
      } else if (pending.size() + piece.size() > kMaxLine) {
        reader.Passed(pending);
        reader.Passed(piece);
        pending.clear();
        overlong = true;
      } else {
        pending.append(piece);
      }
      if (nl == std::string_view::npos) break;
      if (overlong) {
        reader.Passed("\n");
        overlong = false;
      } else {
        reader.Line(pending);
        pending.clear();
      }
    }
  }
  if (overlong) reader.Passed("\n");
  if (!pending.empty()) reader.Line(pending);
  return {};
}

}  // namespace

std::string Summary(const ResolveOutcome& o) {
  const size_t system = o.frames - o.appFrames;
  if (o.appFrames == 0) {
    return "no app frames (" + std::to_string(system) +
           (system == 1 ? " system frame)" : " system frames)");
  }
  return std::to_string(o.resolved) + " of " + std::to_string(o.appFrames) +
         (o.appFrames == 1 ? " app frame resolved" : " app frames resolved");
}

Result<ResolveOutcome> ResolveCrashLog(const ResolveRequest& request, std::istream& input,
                                       std::ostream& out, std::ostream& err) {
  std::unique_ptr<std::istream> file;
  std::istream* in = &input;
  std::string name = "standard input";
  if (request.log != "-") {
    Result<std::unique_ptr<std::istream>> opened = util::OpenFileForReading(request.log);
    if (!opened) return Fail(opened.error());
    file = std::move(*opened);
    in = file.get();
    name = request.log;
  }
  Result<DebugInfo> info = Gather(request.debugInfo, request.gather);
  if (!info) return Fail(info.error());

  LogReader reader(request, *info, out);
  if (Result<void> r = readLines(*in, name, reader); !r) {
    out << std::flush;
    return Fail(r.error());
  }
  const ResolveOutcome& outcome = reader.Outcome();
  if (request.json) {
    out << util::JsonList(reader.Records()) << std::flush;
    if (outcome.frames > 0) err << Summary(outcome) << "\n";
  } else if (outcome.frames > 0) {
    out << Summary(outcome) << "\n" << std::flush;
  }
  return outcome;
}

}  // namespace quelora::crash
