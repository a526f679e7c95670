#pragma once
// Interactive questions on the terminal: a single-choice list with filtering, hidden input
// and free text. A question that cannot be asked or is interrupted returns an error; an
// interrupt (Ctrl-C) carries cli::Interrupted, a missing terminal NoTerminal.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/terminal.hpp"

namespace quelora::cli {

// Error texts of a question that did not get an answer.
inline constexpr std::string_view kPromptInterrupted = "interrupt";
inline constexpr std::string_view kPromptEndOfInput = "unexpected end of input";
inline constexpr std::string_view kSelectHint = "[Use arrows to move, type to filter]";

// The payload of the error of a question that could not be asked: there is no terminal.
struct NoTerminal {};

// Where a question reads its key presses and writes its text.
struct PromptIO {
  platform::ByteSource read;
  std::function<void(std::string_view)> write;
  bool color = true;
};

// The state of a single-choice list: the filter typed so far and the highlighted entry
// (an index into Visible()).
struct SelectState {
  enum class Step { Continue, Chosen, Interrupted, Ended };

  std::vector<std::string> options;
  std::string filter;
  size_t index = 0;

  // Indices of the options containing the filter, ignoring letter case, in list order.
  std::vector<size_t> Visible() const;
  // Arrows move (wrapping around), typing and Backspace edit the filter and go back to the
  // first match, Enter chooses the highlighted entry when there is one.
  Step Apply(const platform::Key& key);
  // The highlighted option, if any option is visible.
  std::optional<std::string> Highlighted() const;
};

// Removes the last UTF-8 character of `text`; returns its display width in columns.
int PopLastCharacter(std::string& text);

Result<std::string> Select(PromptIO& io, std::string_view message,
                           const std::vector<std::string>& options);
// Hidden input: one asterisk per character, the answer not shown afterwards.
Result<std::string> Password(PromptIO& io, std::string_view message);
Result<std::string> Input(PromptIO& io, std::string_view message);
// A yes/no question, "(y/N)" after it: true only for "y" or "yes" in any letter case, so
// that Enter keeps the default no.
Result<bool> Confirm(PromptIO& io, std::string_view message);

// The same questions on the process's terminal, coloured when `color` says so.
Result<std::string> AskSelect(std::string_view message, const std::vector<std::string>& options,
                              bool color);
Result<std::string> AskPassword(std::string_view message, bool color);
Result<std::string> AskInput(std::string_view message, bool color);
Result<bool> AskConfirm(std::string_view message, bool color);

}  // namespace quelora::cli
