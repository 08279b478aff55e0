// The host's ledger of what a build holds: the blocks it was handed, and the
// gradients, variants, strings and resources it made and has not freed.
// A snapshot of it is what tests, the validator, the fuzzers and the
// benchmarks compare before and after the work they do.
#pragma once

#include <cstdint>
#include <string>

namespace shost {

struct Context;

// One block that the host handed out, and where the build asked for it.
struct BlockRecord {
    size_t size = 0;
    std::string file;
    int32_t line = 0;
    bool cleared = false;
};

// The ledger's counts at one moment.
struct Ledger {
    uint64_t allocs = 0;     // allocations granted, ever
    uint64_t frees = 0;      // blocks returned, ever
    uint64_t bad_frees = 0;  // frees of blocks the host never handed out
    size_t blocks = 0, gradients = 0, data = 0, strings = 0, resources = 0;  // alive now

    bool operator==(const Ledger& o) const;
    bool operator!=(const Ledger& o) const { return !(*this == o); }
    // The same objects alive and the same bad frees; allocations and frees
    // that balanced out in between do not count.
    bool same_live(const Ledger& o) const;
    // What is alive, as "N blocks, N gradients, N variants, N strings,
    // N resources, N bad frees".
    std::string live_text() const;
};

// The ledger of a loaded build now.  Any thread.
Ledger ledger_of(Context& c);

}  // namespace shost
