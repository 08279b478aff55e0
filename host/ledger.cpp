/*
 * Takes a Ledger snapshot of a Context's allocation counters and live objects, compares two
 * snapshots, and renders the live part as text. ledger_of holds memory_mutex for the counters and
 * block count, releases it, then holds object_mutex for the object sets, so both locks are never
 * held together.
 */
#include "ledger.h"

#include <mutex>

#include "plugin.h"

namespace shost {

// Equal only when the running alloc and free totals also match; same_live alone ignores them.
bool Ledger::operator==(const Ledger& o) const
{
    return allocs == o.allocs && frees == o.frees && same_live(o);
}

// Compares only what is left over, so two runs that allocated different amounts but leaked the
// same things compare equal here.
bool Ledger::same_live(const Ledger& o) const
{
    return bad_frees == o.bad_frees && blocks == o.blocks && gradients == o.gradients && data == o.data &&
           strings == o.strings && resources == o.resources;
}

std::string Ledger::live_text() const
{
    return std::to_string(blocks) + " blocks, " + std::to_string(gradients) + " gradients, " + std::to_string(data) +
           " variants, " + std::to_string(strings) + " strings, " + std::to_string(resources) + " resources, " +
           std::to_string(bad_frees) + " bad frees";
}

Ledger ledger_of(Context& c)
{
    Ledger l;
    {
        std::lock_guard<std::mutex> lock(c.memory_mutex);
        l.allocs = c.alloc_count;
        l.frees = c.free_count;
        l.bad_frees = c.bad_frees;
        l.blocks = c.blocks.size();
    }
    std::lock_guard<std::mutex> lock(c.object_mutex);
    l.gradients = c.live_gradients.size();
    l.data = c.live_data.size();
    l.strings = c.live_strings.size();
    l.resources = c.live_resources.size();
    return l;
}

}  // namespace shost
