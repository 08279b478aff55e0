// shaderhost: a command line over the stand-in host.
//
//   shaderhost info BUILD
//   shaderhost render BUILD -o FILE.png [options]
//   shaderhost sample BUILD [options] [X Y Z ...]
//   shaderhost validate BUILD
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli.h"

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return shost::run_cli(args);
}
