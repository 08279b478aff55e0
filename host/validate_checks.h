// The checks of `shaderhost validate`.  Each check loads the build afresh,
// works it, balances its starts and looks at the host's ledger before it
// unloads the file, so that one check's failure leaves the others intact.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace shost {

struct ValidationCheck {
    std::string name;
    // True when the build passed; otherwise why holds one line on the fault.
    std::function<bool(const std::string& build, std::string& why)> run;
    // The check works only with several threads sampling at once.
    bool needs_threads = false;
};

// The most threads a check's render may use (validate --threads N; 0, the
// default: as many as the check wants).  With one, a check that needs
// several threads is skipped and reported as skipped.
void set_validation_threads(unsigned limit);
unsigned validation_threads();

// Whether the build loads, starts and registers its shader with a
// description; the other checks assume that it does.
bool check_loads(const std::string& build, std::string& why);

// Every other check, in the order they run.
std::vector<ValidationCheck> validation_checks(const std::string& build);

}  // namespace shost
