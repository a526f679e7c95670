#!/usr/bin/env python3
"""Fails when a file under src/ breaks the layout's rules.

1. Layers. The folders are layered, each one using only those below it, never one beside it:

       main.cpp
       cmd
       crash
       release, sourcemaps, bundle
       service, webbuild, symbols, harmony
       cli, config, net
       logger
       util
       platform
       base

   An include of a folder of a higher layer, or of another folder of the same layer, fails.

2. The operating system stays behind platform/: outside src/platform/ no file includes a POSIX or
   Windows header or calls the system's functions directly (`::open(`, `struct stat`, `O_RDONLY`,
   ...), and no header of platform/ itself includes one, so that a second system is a second
   set of platform/*_<system>.cpp files and nothing else.

Usage: check_includes.py [SRC_DIR]   (default: the src/ beside this script's folder)
"""
import pathlib
import re
import sys

LAYERS = {
    "base": 0,
    "platform": 1,
    "util": 2,
    "logger": 3,
    "cli": 4, "config": 4, "net": 4,
    "service": 5, "webbuild": 5, "symbols": 5, "harmony": 5,
    "release": 6, "sourcemaps": 6, "bundle": 6,
    "crash": 7,
    "cmd": 8,
    "main.cpp": 9,
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SYSTEM_INCLUDE = re.compile(r'^\s*#\s*include\s*<([^>]+)>', re.MULTILINE)

# Headers of POSIX (beyond the C and C++ standard libraries) and of Windows.
SYSTEM_HEADERS = re.compile(
    r"^(unistd|fcntl|poll|signal|dirent|pthread|termios|spawn|sched|malloc|pty|netdb|dlfcn|pwd|"
    r"grp|fnmatch|glob|libgen|ftw|syslog|semaphore|utime|wordexp|time|strings|"
    r"sys/.*|arpa/.*|netinet/.*|"
    r"windows|winsock2|ws2tcpip|io|direct|process|shlobj|shellapi|winbase|winnt|fileapi|conio|"
    r"tchar|wincon|processthreadsapi|synchapi)\.h$", re.IGNORECASE)
# Calls and names that only the system's headers give (a call of the global namespace, not a
# member such as KeyDecoder::read).
SYSTEM_CALLS = re.compile(
    r"(?<![\w>])::(open|close|read|write|pread|pwrite|lseek|stat|lstat|fstat|mkdir|rmdir|unlink|rename|"
    r"getcwd|readlink|realpath|mmap|munmap|madvise|fsync|access|chmod|fchmod|getpid|isatty|"
    r"fileno|opendir|readdir|closedir|pipe2?|dup2?|fork|execv\w*|waitpid|poll|sigaction|"
    r"localtime_r|gmtime_r|mkstemp|mkostemp|mkdtemp|umask|sysconf|posix_spawn\w*|pthread_\w+|"
    r"CreateFileW?|CloseHandle|ReadFile|WriteFile|GetLastError)\s*\("
    r"|\bstruct\s+stat\b|\bS_IS(REG|DIR|LNK|FIFO|CHR|BLK|SOCK)\s*\("
    r"|\bO_(RDONLY|WRONLY|RDWR|CREAT|EXCL|TRUNC|APPEND|CLOEXEC|NONBLOCK|NOFOLLOW|DIRECTORY)\b"
    r"|\b(STDIN|STDOUT|STDERR)_FILENO\b")


def folder_of(relative):
    """The top-level folder (or main.cpp) that a path below src/ belongs to."""
    return relative.split("/", 1)[0]


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.DOTALL)
    return re.sub(r"//[^\n]*", "", text)


def check(src):
    problems = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".inc") or not path.is_file():
            continue
        relative = path.relative_to(src).as_posix()
        here = folder_of(relative)
        if here not in LAYERS:
            problems.append(f"{relative}: folder '{here}' has no place in the layer order")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for header in INCLUDE.findall(text):
            if "/" not in header:
                continue  # a header beside the file
            there = folder_of(header)
            if there not in LAYERS or there == here:
                continue
            if LAYERS[there] > LAYERS[here]:
                problems.append(f"{relative}: includes {header}, from the layer above ({there})")
            elif LAYERS[there] == LAYERS[here]:
                problems.append(f"{relative}: includes {header}, from beside it ({there})")

        # Files of one system's side of platform/ may use that system; its headers may not.
        system_side = here == "platform" and re.search(r"_(posix|windows)\.(cpp|hpp)$", relative)
        if system_side:
            continue
        for header in SYSTEM_INCLUDE.findall(text):
            if SYSTEM_HEADERS.match(header):
                problems.append(f"{relative}: includes <{header}>, a header of the system "
                                "(only platform/*_posix.cpp and *_windows.cpp may)")
        for number, line in enumerate(strip_comments(text).splitlines(), 1):
            found = SYSTEM_CALLS.search(line)
            if found:
                problems.append(f"{relative}:{number}: uses {found.group(0).strip()}, a call of "
                                "the system (platform/ gives it)")
    return problems


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src")
    problems = check(src)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} place(s) against the layout's rules", file=sys.stderr)
        return 1
    print("includes follow the layer order; the system stays behind platform/")
    return 0


if __name__ == "__main__":
    sys.exit(main())
