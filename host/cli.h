// The shaderhost commands; main() only forwards to run_cli so that tests can
// drive the commands in process.
#pragma once

#include <string>
#include <vector>

namespace shost {

// Runs one command line (without the program name); answers the exit status.
int run_cli(const std::vector<std::string>& args);

}  // namespace shost
