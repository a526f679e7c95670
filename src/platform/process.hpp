#pragma once
// Running another program directly (no shell) and collecting what it prints.

#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace quelora::platform {

struct ProcessOutput {
  std::string out;  // everything the program wrote to standard output
  std::string err;  // everything it wrote to standard error
};

// Runs `program` (a path; no search along PATH, no shell) with `args` as its arguments, standard
// input from the null device, and collects both output streams until the program ends.
// Fails when the program cannot be started ("fork/exec <program>: <reason>"), or when it ends
// with a non-zero status ("exit status N") or by a signal ("signal: <name>"); the first line
// of its standard error, if any, is appended to those two texts after ": ".
Result<ProcessOutput> RunProcess(const std::string& program, const std::vector<std::string>& args);

// This process's number, to tell its files from those of other runs.
unsigned long ProcessId();

}  // namespace quelora::platform
