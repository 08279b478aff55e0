// What the host records of the calls that a build makes on its table, for
// tests and the validator.  A call is named by the build-side operation
// that makes it ("Gradient::InitRender", "AllocClear", "~String"): one name
// for an operation that each generation reaches through a function of its
// own (insert_knot13 and insert_knot20 are both "Gradient::InsertKnot"),
// and a name that the validator's reports print as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shost {

// One call that a build made on the host.
struct TraceCall {
    std::string op;
    const void* target = nullptr;  // the gradient, container or block concerned
    std::vector<double> reals;
    std::vector<int64_t> ints;
    std::string text;
};

}  // namespace shost
