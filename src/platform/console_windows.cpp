// The start of the Windows program: UTF-16 arguments, the console in UTF-8 with colours, and
// the desktop-shell test.
#include <windows.h>
// After windows.h, which it needs.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "platform/console.hpp"
#include "platform/wide_windows.hpp"

namespace quelora::platform {
namespace {

bool isConsole(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// The console's settings before the run, put back at its end (the console outlives us).
UINT g_saved_output_cp = 0;
DWORD g_saved_mode[2] = {0, 0};
bool g_mode_saved[2] = {false, false};
constexpr DWORD kStreams[2] = {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

}  // namespace

ProgramArguments::ProgramArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) args_.push_back(windows::Narrow(wide[i]));
    ::LocalFree(wide);
  } else {
    for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i]);
  }
  for (std::string& a : args_) pointers_.push_back(a.data());
  pointers_.push_back(nullptr);
}

ConsoleScope::ConsoleScope() {
  // Output is UTF-8 and "\n" ends a line, as on every other system and in every text the
  // program writes to files.
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  ::_setmode(::_fileno(stdin), _O_BINARY);
  if (isConsole(STD_OUTPUT_HANDLE) || isConsole(STD_ERROR_HANDLE)) {
    g_saved_output_cp = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
  }
  for (int i = 0; i < 2; ++i) {
    HANDLE h = ::GetStdHandle(kStreams[i]);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetConsoleMode(h, &mode)) continue;
    g_saved_mode[i] = mode;
    g_mode_saved[i] = true;
    // The log's colours; a console too old for this shows the sequences as they are, and
    // NO_COLOR turns them off.
    ::SetConsoleMode(h, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

ConsoleScope::~ConsoleScope() {
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < 2; ++i) {
    if (g_mode_saved[i]) ::SetConsoleMode(::GetStdHandle(kStreams[i]), g_saved_mode[i]);
  }
  if (g_saved_output_cp != 0) ::SetConsoleOutputCP(g_saved_output_cp);
}

ConsoleFacts CurrentConsoleFacts() {
  ConsoleFacts facts;
  facts.has_console_window = ::GetConsoleWindow() != nullptr;
  DWORD ids[4];
  facts.processes_on_console = ::GetConsoleProcessList(ids, 4);
  facts.stdin_is_console = isConsole(STD_INPUT_HANDLE);
  facts.stdout_is_console = isConsole(STD_OUTPUT_HANDLE);
  facts.stderr_is_console = isConsole(STD_ERROR_HANDLE);
  return facts;
}

}  // namespace quelora::platform
