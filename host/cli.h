// The shaderhost commands; main() only forwards to run_cli so that tests can
// drive the commands in process.
#pragma once

#include <string>
#include <vector>

namespace shost {

// Runs one command line (without the program name); answers the exit status.
// Ends with flush_standard_output: a command whose output was lost fails.
int run_cli(const std::vector<std::string>& args);

// Flushes standard output; false with a message when anything written to it
// since the start was lost.
bool flush_standard_output(std::string& error);

}  // namespace shost
