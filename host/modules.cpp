/*
 * Reads a build's framework module declaration out of its memory without trusting any pointer in
 * it. read_framework copies the g_privateBinary record in two steps, checks its first word, magic,
 * version and size, and hands it to a Walker. The Walker follows the module chain, each module's
 * unit chain, each unit's header-reference chain and each module's dependency array, copying every
 * record through MemoryReader. Its seen set stops any chain that comes back to a visited record.
 * Its names map, filled as records are read, lets the events be named after the walk, and the
 * first failure sets Walker::error and ends the walk.
 */
#include "modules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "host.h"
#include "text.h"

namespace shost {

namespace {

// An id's length field has 20 bits: every text is shorter than 2^20 bytes.
constexpr size_t kMaxText = (size_t{1} << 20) - 1;
// Limits on each chain and array, so a corrupt count or a long chain of distinct records ends with
// a message instead of running on.
constexpr size_t kMaxModules = 64;
constexpr size_t kMaxUnits = 1024;
constexpr size_t kMaxReferences = 1024;
constexpr size_t kMaxDependencies = 1024;

// Lower-case hex, unlike hex_id, for record addresses in messages.
std::string address(const void* p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Copies bytes out of the build's memory without trusting the address: an
// unmapped one fails the copy instead of faulting.  On POSIX systems the
// bytes pass through a pipe, whose write checks the source as the kernel
// reads it.
class MemoryReader {
public:
    // A failed pipe leaves both ends at -1, and every later copy on POSIX then fails.
    MemoryReader()
    {
#if !defined(_WIN32)
        if (pipe(fds_) != 0)
            fds_[0] = fds_[1] = -1;
#endif
    }
    ~MemoryReader()
    {
#if !defined(_WIN32)
        if (fds_[0] >= 0)
            close(fds_[0]);
        if (fds_[1] >= 0)
            close(fds_[1]);
#endif
    }
    MemoryReader(const MemoryReader&) = delete;
    MemoryReader& operator=(const MemoryReader&) = delete;

    // On Windows, ReadProcessMemory on the own process fails for an unreadable source. On POSIX
    // each chunk is written into the pipe and read straight back out, so the pipe is empty before
    // every write and no write blocks. A failed or short write means the source bytes could not be
    // read, and the copy fails; n of zero succeeds at once.
    bool copy(const void* src, void* dst, size_t n)
    {
        if (!src)
            return false;
#if defined(_WIN32)
        SIZE_T got = 0;
        return ReadProcessMemory(GetCurrentProcess(), src, dst, n, &got) && got == n;
#else
        if (fds_[0] < 0)
            return false;
        auto* out = static_cast<char*>(dst);
        const auto* in = static_cast<const char*>(src);
        while (n > 0) {
            const size_t chunk = std::min<size_t>(n, kChunk);
            const ssize_t put = write(fds_[1], in, chunk);
            if (put <= 0)
                return false;
            for (size_t got = 0; got < static_cast<size_t>(put);) {
                const ssize_t r = read(fds_[0], out + got, static_cast<size_t>(put) - got);
                if (r <= 0)
                    return false;
                got += static_cast<size_t>(r);
            }
            if (static_cast<size_t>(put) != chunk)
                return false;
            in += chunk;
            out += chunk;
            n -= chunk;
        }
        return true;
#endif
    }

    template <class T>
    bool record(const void* src, T& out)
    {
        return copy(src, &out, sizeof out);
    }

    // A zero-terminated text of at most kMaxText bytes.  Memory is readable
    // page by page, so one checked byte shows that the rest of its page
    // (4096 bytes or a multiple) can be read; the text is searched there in
    // place, up to its terminator and no further.
    bool text(const char* src, const std::string& what, std::string& out, std::string& error)
    {
        out.clear();
        if (!src) {
            error = what + ": null text";
            return false;
        }
        // A text starting 16 bytes before a page boundary is searched in those 16 bytes first,
        // then a page of 4096 at a time. n also stops at kMaxText + 1 bytes in all, so a text of
        // exactly kMaxText bytes finds its terminator in the last byte allowed, and a longer one
        // leaves the loop.
        const char* p = src;
        while (out.size() <= kMaxText) {
            const size_t to_page_end = kPage - reinterpret_cast<uintptr_t>(p) % kPage;
            const size_t n = std::min(to_page_end, kMaxText + 1 - out.size());
            char probe;
            if (!copy(p, &probe, 1)) {
                error = what + ": text at " + address(src) + " is unreadable";
                return false;
            }
            // memchr reads the build's memory in place, only inside the page the probe showed to
            // be readable.
            const void* end = std::memchr(p, '\0', n);
            if (end) {
                out.append(p, static_cast<const char*>(end) - p);
                return true;
            }
            out.append(p, n);
            p += n;
        }
        error = what + ": text at " + address(src) + " is longer than " + std::to_string(kMaxText) + " bytes";
        return false;
    }

private:
    static constexpr size_t kPage = 4096;
    static constexpr size_t kChunk = 512;  // below the pipe's atomic size
#if !defined(_WIN32)
    int fds_[2] = {-1, -1};
#endif
};

// The state of one walk: visit, entity and the chain readers share seen, names and error, and
// read_framework makes a fresh Walker on each call.
struct Walker {
    MemoryReader mem;
    const void* binary = nullptr;
    std::set<const void*> seen;               // every record visited, against loops
    std::map<const void*, std::string> names; // record address -> what an event names it by
    std::string error;

    bool fail(const std::string& message)
    {
        error = message;
        return false;
    }

    // Records of every kind go into the one set, so a chain that points back at a record of
    // another kind is caught as well.
    bool visit(const void* record, const std::string& what)
    {
        if (!seen.insert(record).second)
            return fail(what + ": the record at " + address(record) + " was reached before (a loop)");
        return true;
    }

    // Checks the part every record shares: readable, of the expected kind and with a readable,
    // non-empty name. Every false return leaves a message in error; for the name, text writes it
    // directly.
    bool entity(const void* at, uint32_t kind, const std::string& what, tx_fw_entity& e, std::string& name)
    {
        if (!mem.record(at, e))
            return fail(what + ": record at " + address(at) + " is unreadable");
        if (e.kind != kind)
            return fail(what + ": record at " + address(at) + " is of kind " + std::to_string(e.kind) +
                        ", expected " + std::to_string(kind));
        if (!mem.text(e.name, what + " name", name, error))
            return false;
        if (name.empty())
            return fail(what + ": empty name");
        return true;
    }

    // Each reference must name its own unit as owner, and its declaration pointer must lead to a
    // readable record of the declaration kind, whose name becomes ref.declaration. The reference
    // is entered in names under its header path.
    bool references(const tx_fw_entity* unit_at, const tx_fw_entity& unit, UnitInfo& info)
    {
        const std::string where = "unit " + shown(info.name);
        const tx_fw_entity* at = unit.first;
        for (size_t i = 0; at; ++i) {
            const std::string what = where + ": header reference " + std::to_string(i);
            // The limit is tested before the record is visited, so the 1025th reference fails even
            // when it is readable.
            if (i >= kMaxReferences)
                return fail(where + ": more than " + std::to_string(kMaxReferences) + " header references");
            if (!visit(at, what))
                return false;
            tx_fw_header_reference r;
            // The whole reference record is copied for its declaration and mode fields; entity
            // then copies and checks its shared part again.
            if (!mem.record(at, r))
                return fail(what + ": record at " + address(at) + " is unreadable");
            HeaderReferenceInfo ref;
            if (!entity(at, TX_FW_KIND_HEADER_REFERENCE, what, r.base, ref.header))
                return false;
            if (r.base.owner != unit_at)
                return fail(what + " (" + shown(ref.header) + "): belongs to the record at " + address(r.base.owner) +
                            ", not to its unit");
            tx_fw_entity d;
            if (!entity(r.declaration, TX_FW_KIND_DECLARATION, what + " (" + shown(ref.header) + ") declaration", d,
                        ref.declaration))
                return false;
            ref.mode = r.mode;
            names[at] = ref.header;
            info.references.push_back(std::move(ref));
            at = r.base.next;
        }
        return true;
    }

    // Units hang from the module's first field, and the module's owner field points at its
    // defining unit, which must be one of the units in the chain; an empty chain fails.
    bool units(const tx_fw_module* module_at, const tx_fw_module& m, ModuleInfo& info)
    {
        const std::string where = "module " + shown(info.id);
        const tx_fw_entity* at = m.base.first;
        if (!at)
            return fail(where + ": no units");
        bool defining_seen = false;
        for (size_t i = 0; at; ++i) {
            const std::string what = where + ": unit " + std::to_string(i);
            if (i >= kMaxUnits)
                return fail(where + ": more than " + std::to_string(kMaxUnits) + " units");
            if (!visit(at, what))
                return false;
            tx_fw_entity u;
            UnitInfo unit;
            if (!entity(at, TX_FW_KIND_UNIT, what, u, unit.name))
                return false;
            // The owner must be the address of the module's record in the build, not of the local
            // copy m.
            if (u.owner != &module_at->base)
                return fail(what + " (" + shown(unit.name) + "): belongs to the record at " + address(u.owner) +
                            ", not to its module");
            unit.flags = u.flags;
            if (!references(at, u, unit))
                return false;
            if (at == m.base.owner) {
                defining_seen = true;
                info.defining_unit = unit.name;
            }
            names[at] = unit.name;
            info.units.push_back(std::move(unit));
            at = u.next;
        }
        if (!defining_seen)
            return fail(where + ": its defining unit at " + address(m.base.owner) + " is not among its units");
        return true;
    }

    bool dependencies(const tx_fw_module& m, ModuleInfo& info)
    {
        const std::string where = "module " + shown(info.id);
        // The address and the count must be both empty or both set: a null address with a count of
        // 3 fails, and so does an address with a count of 0.
        if ((m.dependencies == nullptr) != (m.dependency_count == 0))
            return fail(where + ": dependency count " + std::to_string(m.dependency_count) +
                        " does not match the dependency address " + address(m.dependencies));
        if (m.dependency_count > kMaxDependencies)
            return fail(where + ": implausible dependency count " + std::to_string(m.dependency_count));
        for (uint64_t i = 0; i < m.dependency_count; ++i) {
            const std::string what = where + ": dependency " + std::to_string(i);
            tx_fw_id id;
            if (!mem.record(m.dependencies + i, id))
                return fail(what + ": id at " + address(m.dependencies + i) + " is unreadable");
            FrameworkId dep;
            if (!mem.text(id.text, what, dep.text, error))
                return false;
            dep.value = id.value;
            // An id whose text has 12 bytes must carry 12 in its bits from TX_FW_ID_LENGTH_SHIFT
            // up; otherwise the text read at its address is not the one the value stands for.
            const uint64_t length = id.value >> TX_FW_ID_LENGTH_SHIFT;
            if (length != dep.text.size())
                return fail(what + " '" + shown(dep.text) + "': id value " + hex_id(id.value) + " gives the length " +
                            std::to_string(length) + ", the text has " + std::to_string(dep.text.size()));
            // An id that holds its own copy of its text has the ownership bit
            // set on top of its text's value.
            const uint64_t expected = tx_fw_id_value(dep.text.c_str()) | (id.value & TX_FW_ID_OWNED);
            if (id.value != expected)
                return fail(what + " '" + shown(dep.text) + "': id value " + hex_id(id.value) + ", its text gives " +
                            hex_id(expected));
            info.dependencies.push_back(std::move(dep));
        }
        return true;
    }

    // Modules are chained through base.next, which is read back as a module record, and each must
    // point back at the binary being read. Units and dependencies are read before the module is
    // added to the report.
    bool modules(const tx_fw_binary& b, ModuleReport& out)
    {
        if (!b.modules)
            return fail("g_privateBinary: the module chain is empty (null)");
        const tx_fw_module* at = b.modules;
        for (size_t i = 0; at; ++i) {
            const std::string what = "module " + std::to_string(i);
            if (i >= kMaxModules)
                return fail("g_privateBinary: more than " + std::to_string(kMaxModules) + " modules");
            if (!visit(at, what))
                return false;
            tx_fw_module m;
            if (!mem.record(at, m))
                return fail(what + ": record at " + address(at) + " is unreadable");
            ModuleInfo info;
            if (!entity(at, TX_FW_KIND_MODULE, what, m.base, info.id))
                return false;
            if (m.binary != binary)
                return fail("module " + shown(info.id) + ": points at " + address(m.binary) + ", not at g_privateBinary");
            info.flags = m.base.flags;
            names[at] = info.id;
            if (!units(at, m, info) || !dependencies(m, info))
                return false;
            out.modules.push_back(std::move(info));
            at = reinterpret_cast<const tx_fw_module*>(m.base.next);
        }
        return true;
    }

    // Reads at most TX_FW_EVENT_CAPACITY events, even when event_count is larger. An event's
    // record is named from names when the walk met it; otherwise a stop event's record is read as
    // its condition text, and any other event is shown by address.
    void events(const tx_fw_binary& b, ModuleReport& out)
    {
        const uint32_t n = std::min<uint32_t>(b.event_count, TX_FW_EVENT_CAPACITY);
        for (uint32_t i = 0; i < n; ++i) {
            const tx_fw_event& e = b.events[i];
            FrameworkEvent ev;
            ev.op = e.op;
            ev.flags = e.flags;
            auto it = names.find(e.record);
            std::string ignored;
            if (it != names.end())
                ev.subject = it->second;
            else if (e.op != TX_FW_EVENT_STOP ||
                     !mem.text(static_cast<const char*>(e.record), "condition", ev.subject, ignored))
                ev.subject = address(e.record);  // a released text is gone: its address only
            out.events.push_back(std::move(ev));
        }
    }
};

}  // namespace

bool read_framework(const void* binary, ModuleReport& out, std::string& error)
{
    // Reset first, so every failure leaves the caller an empty report along with the message.
    out = ModuleReport{};
    if (!binary) {
        error = "no g_privateBinary";
        return false;
    }
    Walker w;
    w.binary = binary;
    auto fail = [&error](std::string message) {
        error = std::move(message);
        return false;
    };
    tx_fw_binary b{};
    // The first fields, to learn the record's version and size, then the rest.
    if (!w.mem.copy(binary, &b, offsetof(tx_fw_binary, stop_count)))
        return fail("g_privateBinary at " + address(binary) + " is unreadable");
    if (b.one != 1)
        return fail("g_privateBinary: first word is " + std::to_string(b.one) + ", expected 1");
    if (b.magic != TX_FW_MAGIC)
        return fail("g_privateBinary: magic " + hex_id(b.magic) + " is not " + hex_id(TX_FW_MAGIC));
    if (b.version != TX_FW_VERSION)
        return fail("g_privateBinary: version " + std::to_string(b.version) + ", this host reads version " +
                    std::to_string(TX_FW_VERSION));
    // The build's record must be at least as large as this host's tx_fw_binary before the full
    // copy, so that copy reads only bytes the build declares as its own.
    if (b.size < sizeof(tx_fw_binary))
        return fail("g_privateBinary: size " + std::to_string(b.size) + " is below the " +
                    std::to_string(sizeof(tx_fw_binary)) + " bytes of its version");
    if (!w.mem.record(binary, b))
        return fail("g_privateBinary at " + address(binary) + " is unreadable");
    // Modules read before the failure are dropped too, so out stays empty.
    if (!w.modules(b, out)) {
        error = w.error;
        out.modules.clear();
        return false;
    }
    // The events are read only after every module has passed, since they are named through the
    // names map the walk filled.
    out.stop_count = b.stop_count;
    w.events(b, out);
    return true;
}

bool read_module_declaration(const Plugin& plugin, ModuleReport& out, std::string& error)
{
    // TX_FW_BINARY_SYMBOL is a string literal, also joined with the message text below at compile
    // time.
    const void* binary = plugin.symbol(TX_FW_BINARY_SYMBOL);
    if (!binary) {
        out = ModuleReport{};
        error = plugin.path() + ": exports no " TX_FW_BINARY_SYMBOL;
        return false;
    }
    if (!read_framework(binary, out, error)) {
        error = plugin.path() + ": " + error;
        return false;
    }
    return true;
}

// Known ops get their names; any other value still gets a printable one.
std::string framework_event_name(uint32_t op)
{
    switch (op) {
    case TX_FW_EVENT_UNIT: return "unit";
    case TX_FW_EVENT_MODULE: return "module";
    case TX_FW_EVENT_HEADER_REFERENCE: return "header reference";
    case TX_FW_EVENT_STOP: return "stop";
    case TX_FW_EVENT_RELEASE: return "release";
    default: return "op " + std::to_string(op);
    }
}

// hex_id(255) gives "0xFF"; the buffer holds the 18 characters of the largest value plus the
// terminator.
std::string hex_id(uint64_t value)
{
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(value));
    return buf;
}

}  // namespace shost
