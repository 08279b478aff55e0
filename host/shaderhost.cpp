// shaderhost: a command line over the stand-in host.
//
//   shaderhost info BUILD
//   shaderhost render BUILD -o FILE.png [options]
//   shaderhost sample BUILD [options] [X Y Z ...]
//   shaderhost validate BUILD
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv)
{
#if !defined(_WIN32)
    // A write past the file-size limit then fails with its reason instead of
    // killing the program, and the output it was meant for is left alone.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    std::vector<std::string> args(argv + 1, argv + argc);
    return shost::run_cli(args);
}
