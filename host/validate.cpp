// shaderhost validate: not written yet.
#include <iostream>
#include <string>

namespace shost {

int run_validate(const std::string& build)
{
    std::cerr << "shaderhost: validate " << build << ": not available yet\n";
    return 2;
}

}  // namespace shost
