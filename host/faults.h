// Faults that a test or the validator injects into the host's answers to a
// build.
#pragma once

#include <cstdint>
#include <set>

namespace shost {

struct Faults {
    bool no_gradient_library = false;     // get_library answers null for gradients
    bool no_description_library = false; // register_description refuses
    bool refuse_shader = false;           // register_shader refuses
    bool no_resource = false;             // resource_load fails
    bool fail_all_allocs = false;         // alloc and alloc_clear answer null
    int64_t fail_alloc_nth = 0;           // >0: the Nth allocation from now fails
    bool fail_all_gradient_allocs = false;
    int64_t fail_gradient_alloc_nth = 0;  // >0: the Nth gradient allocation from now fails
    std::set<const void*> fail_gradient_init;  // gradients whose preparation fails
};

}  // namespace shost
