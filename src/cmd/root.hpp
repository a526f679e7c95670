#pragma once

namespace quelora::cmd {

// Builds the command tree, runs it with the process's arguments and ends the process.
int Execute(int argc, char** argv);

}  // namespace quelora::cmd
