#include "cli/prompt.hpp"

#include <cstdlib>

#include "base/strings.hpp"
#include "cli/command.hpp"
#include "util/table.hpp"

namespace quelora::cli {
namespace {

using platform::Key;
using platform::KeyType;

// Entries of a list shown at once; longer lists scroll with the highlight.
constexpr size_t kPageSize = 7;

class Painter {
 public:
  explicit Painter(PromptIO& io) : io_(io) {}
  std::string Paint(std::string_view code, std::string_view text) const {
    if (!io_.color) return std::string(text);
    return "\x1b[" + std::string(code) + "m" + std::string(text) + "\x1b[0m";
  }
  std::string Question(std::string_view message) const {
    return Paint("32", "?") + " " + Paint("1", message);
  }

 private:
  PromptIO& io_;
};

Result<std::string> unanswered(PromptIO& io, const Key& key) {
  io.write("\r\n");
  if (key.type == KeyType::Interrupt) {
    return Fail(Error(std::string(kPromptInterrupted), Interrupted{}));
  }
  return Fail(std::string(kPromptEndOfInput));
}

// A line of typed text; `mask` replaces every character when set.
Result<std::string> readLine(PromptIO& io, std::string_view message, const char* mask) {
  Painter p(io);
  io.write(p.Question(message) + " ");
  platform::KeyDecoder keys(io.read);
  std::string answer;
  for (;;) {
    Key key = keys.Next();
    switch (key.type) {
      case KeyType::Enter:
        io.write("\r\n");
        return answer;
      case KeyType::Interrupt:
      case KeyType::Eof:
        return unanswered(io, key);
      case KeyType::Backspace:
        if (!answer.empty()) {
          int width = PopLastCharacter(answer);
          if (mask != nullptr) width = 1;
          std::string erase;
          for (int i = 0; i < width; ++i) erase += "\b \b";
          io.write(erase);
        }
        break;
      case KeyType::Char:
        answer += key.text;
        io.write(mask != nullptr ? std::string_view(mask) : std::string_view(key.text));
        break;
      default:
        break;
    }
  }
}

template <class Fn>
auto onTerminal(bool color, Fn ask) -> decltype(ask(std::declval<PromptIO&>())) {
  auto term = platform::Terminal::Open();
  if (!term) return Fail(Error(term.error().message(), NoTerminal{}));
  platform::Terminal& t = **term;
  PromptIO io{[&t](int timeout) { return t.ReadByte(timeout); },
              [&t](std::string_view s) { t.Write(s); }, color};
  return ask(io);
}

}  // namespace

int PopLastCharacter(std::string& text) {
  if (text.empty()) return 0;
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
  uint32_t cp = 0;
  const auto lead = static_cast<unsigned char>(text[start]);
  const size_t len = text.size() - start;
  cp = len == 1 ? lead : lead & (0x7fu >> len);
  for (size_t i = start + 1; i < text.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
  }
  text.erase(start);
  return util::CodePointWidth(cp);
}

std::vector<size_t> SelectState::Visible() const {
  const std::string needle = base::ToLowerAscii(filter);
  std::vector<size_t> out;
  for (size_t i = 0; i < options.size(); ++i) {
    if (base::ToLowerAscii(options[i]).find(needle) != std::string::npos) out.push_back(i);
  }
  return out;
}

std::optional<std::string> SelectState::Highlighted() const {
  auto visible = Visible();
  if (index >= visible.size()) return std::nullopt;
  return options[visible[index]];
}

SelectState::Step SelectState::Apply(const platform::Key& key) {
  const size_t n = Visible().size();
  switch (key.type) {
    case KeyType::Interrupt:
      return Step::Interrupted;
    case KeyType::Eof:
      return Step::Ended;
    case KeyType::Enter:
      return n > 0 ? Step::Chosen : Step::Continue;
    case KeyType::Up:
      if (n > 0) index = (index + n - 1) % n;
      break;
    case KeyType::Down:
      if (n > 0) index = (index + 1) % n;
      break;
    case KeyType::Char:
      filter += key.text;
      index = 0;
      break;
    case KeyType::Backspace:
      if (!filter.empty()) {
        PopLastCharacter(filter);
        index = 0;
      }
      break;
    default:
      break;
  }
  return Step::Continue;
}

Result<std::string> Select(PromptIO& io, std::string_view message,
                           const std::vector<std::string>& options) {
  Painter p(io);
  SelectState state{options, "", 0};
  size_t drawn = 0;  // lines of the frame on screen; the cursor is at the end of its last line
  auto draw = [&](const std::vector<std::string>& lines) {
    std::string out;
    if (drawn > 0) {
      out += "\r";
      if (drawn > 1) out += "\x1b[" + std::to_string(drawn - 1) + "A";
      out += "\x1b[J";
    }
    for (size_t i = 0; i < lines.size(); ++i) out += (i > 0 ? "\r\n" : "") + lines[i];
    io.write(out);
    drawn = lines.size();
  };
  auto frame = [&] {
    std::vector<std::string> lines;
    std::string head = p.Question(message);
    if (!state.filter.empty()) head += " " + state.filter;
    lines.push_back(head + "  " + p.Paint("36", kSelectHint));
    auto visible = state.Visible();
    size_t first = state.index >= kPageSize ? state.index - kPageSize + 1 : 0;
    for (size_t i = first; i < visible.size() && i < first + kPageSize; ++i) {
      const std::string& option = options[visible[i]];
      lines.push_back(i == state.index ? p.Paint("36", "> " + option) : "  " + option);
    }
    return lines;
  };

  io.write("\x1b[?25l");  // no cursor while the list is shown
  platform::KeyDecoder keys(io.read);
  draw(frame());
  for (;;) {
    Key key = keys.Next();
    switch (state.Apply(key)) {
      case SelectState::Step::Continue:
        draw(frame());
        continue;
      case SelectState::Step::Chosen: {
        std::string answer = *state.Highlighted();
        draw({p.Question(message) + " " + p.Paint("36", answer)});
        io.write("\r\n\x1b[?25h");
        return answer;
      }
      case SelectState::Step::Interrupted:
      case SelectState::Step::Ended:
        draw({p.Question(message)});
        io.write("\x1b[?25h");
        return unanswered(io, key);
    }
  }
}

Result<std::string> Password(PromptIO& io, std::string_view message) {
  return readLine(io, message, "*");
}

Result<std::string> Input(PromptIO& io, std::string_view message) {
  return readLine(io, message, nullptr);
}

Result<bool> Confirm(PromptIO& io, std::string_view message) {
  auto answer = readLine(io, std::string(message) + " (y/N)", nullptr);
  if (!answer) return Fail(answer.error());
  const std::string lower = base::ToLowerAscii(*answer);
  return lower == "y" || lower == "yes";
}

Result<bool> AskConfirm(std::string_view message, bool color) {
  return onTerminal(color, [&](PromptIO& io) { return Confirm(io, message); });
}

Result<std::string> AskSelect(std::string_view message, const std::vector<std::string>& options,
                              bool color) {
  return onTerminal(color, [&](PromptIO& io) { return Select(io, message, options); });
}

Result<std::string> AskPassword(std::string_view message, bool color) {
  return onTerminal(color, [&](PromptIO& io) { return Password(io, message); });
}

Result<std::string> AskInput(std::string_view message, bool color) {
  return onTerminal(color, [&](PromptIO& io) { return Input(io, message); });
}

}  // namespace quelora::cli
