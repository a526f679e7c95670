// Running a program on Windows: CreateProcessW with pipes for its two output streams and the
// null device for its input.
#include <windows.h>

#include <thread>
#include <vector>

#include "base/path_error.hpp"
#include "base/strings.hpp"
#include "platform/process.hpp"
#include "platform/wide_windows.hpp"

namespace quelora::platform {
namespace {

using windows::UniqueHandle;

// One argument quoted the way the C runtime's parser (CommandLineToArgvW) splits it again:
// backslashes are literal unless they precede a double quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

void drain(HANDLE pipe, std::string& sink) {
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(pipe, buf, sizeof buf, &got, nullptr) || got == 0) return;
    sink.append(buf, got);
  }
}

struct Pipe {
  UniqueHandle read, write;
};

Result<void> makePipe(Pipe& p) {
  // Only the write end is inherited, and only by the one child it is listed for.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 0)) return Fail(windows::SystemErrorOf("pipe", ::GetLastError()));
  p.read.reset(r);
  p.write.reset(w);
  ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
  return {};
}

}  // namespace

Result<ProcessOutput> RunProcess(const std::string& program, const std::vector<std::string>& args) {
  std::wstring wide_program;
  if (!windows::FilePath(program, wide_program)) {
    return Fail(base::PathError("fork/exec", program, ENOENT));
  }
  std::wstring line;
  appendQuoted(line, windows::Widen(program));
  for (const auto& a : args) {
    line += L' ';
    appendQuoted(line, windows::Widen(a));
  }

  Pipe out, err;
  if (auto r = makePipe(out); !r) return std::unexpected(r.error());
  if (auto r = makePipe(err); !r) return std::unexpected(r.error());
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  UniqueHandle null_in(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                                     OPEN_EXISTING, 0, nullptr));
  if (!null_in.valid()) return Fail(windows::SystemErrorOf("open NUL", ::GetLastError()));

  // The child inherits these three handles and no other, also when other threads start
  // programs at the same time with inheritable handles of their own.
  HANDLE inherited[3] = {null_in.get(), out.write.get(), err.write.get()};
  SIZE_T attr_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  bool have_list = ::InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size) &&
                   ::UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                               inherited, sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = null_in.get();
  si.StartupInfo.hStdOutput = out.write.get();
  si.StartupInfo.hStdError = err.write.get();
  si.lpAttributeList = have_list ? attrs : nullptr;
  PROCESS_INFORMATION pi{};
  const DWORD flags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT |
                      (have_list ? EXTENDED_STARTUPINFO_PRESENT : 0);
  const BOOL started = ::CreateProcessW(wide_program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                        flags, nullptr, nullptr, &si.StartupInfo, &pi);
  const DWORD start_error = ::GetLastError();
  if (have_list) ::DeleteProcThreadAttributeList(attrs);
  out.write.reset();
  err.write.reset();
  null_in.reset();
  if (!started) return Fail(windows::PathErrorOf("fork/exec", program, start_error));
  UniqueHandle process(pi.hProcess);
  UniqueHandle thread(pi.hThread);

  // Anonymous pipes cannot be waited on together: standard error is read beside.
  ProcessOutput output;
  std::thread err_reader([&] { drain(err.read.get(), output.err); });
  drain(out.read.get(), output.out);
  err_reader.join();

  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD status = 0;
  if (!::GetExitCodeProcess(process.get(), &status)) {
    return Fail(windows::SystemErrorOf("wait", ::GetLastError()));
  }
  if (status != 0) {
    std::string failure = "exit status " + std::to_string(status);
    if (std::string first = base::FirstLine(output.err); !first.empty()) failure += ": " + first;
    return Fail(failure);
  }
  return output;
}

unsigned long ProcessId() { return static_cast<unsigned long>(::GetCurrentProcessId()); }

}  // namespace quelora::platform
