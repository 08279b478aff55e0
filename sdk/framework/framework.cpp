// The framework's registrations, the unload of a dependency list and the
// framework assertion.  Static initialisation calls all of it, before and
// while the build's units are initialised, so nothing here needs anything
// but constant-initialised records, and nothing allocates.
#include "framework.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "errorbase.h"

// TX_FW_EXPORT marks the export; the library of these sources that the
// tests link sets it empty, and builds hidden, to keep the record to the
// test program.
#ifndef TX_FW_EXPORT
#include "plugin_abi.h"
#define TX_FW_EXPORT TX_EXPORT
#endif

extern "C" {
TX_FW_EXPORT tx_fw_binary g_privateBinary = {
    1, nullptr, nullptr, TX_FW_MAGIC, TX_FW_VERSION, sizeof(tx_fw_binary), 0, nullptr, nullptr, 0, 0, {}};
}

namespace framework {

extern const EntityBase g_aggregatedErrorDeclaration = {
    {TX_FW_KIND_DECLARATION, TX_FW_FLAG_NONE, "net.host.object.aggregatederror", nullptr, nullptr, nullptr}};

namespace {

void Note(uint32_t op, uint32_t flags, const void* record)
{
    tx_fw_binary& b = g_privateBinary;
    if (b.event_count < TX_FW_EVENT_CAPACITY)
        b.events[b.event_count++] = tx_fw_event{op, flags, record};
}

// Appends an entity to a list through its next links, unless it is on it.
void Append(tx_fw_entity*& head, tx_fw_entity* entity)
{
    tx_fw_entity** link = &head;
    while (*link) {
        if (*link == entity)
            return;
        link = &(*link)->next;
    }
    entity->next = nullptr;
    *link = entity;
}

void NoteUnload(size_t index, uint32_t action, uint64_t value)
{
    tx_fw_unload_log* log = g_privateBinary.unload_log;
    if (log && log->count < TX_FW_UNLOAD_CAPACITY)
        log->entries[log->count++] = tx_fw_unload_entry{static_cast<uint32_t>(index), action, value};
}

bool DebuggerAttached()
{
#if defined(_WIN32)
    return IsDebuggerPresent() != 0;
#else
    // "TracerPid:\t<pid>" in the process status; read without the heap.
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    size_t len = 0;
    for (ssize_t got; len < sizeof buf - 1 && (got = read(fd, buf + len, sizeof buf - 1 - len)) > 0;)
        len += static_cast<size_t>(got);
    close(fd);
    buf[len] = '\0';
    static const char kKey[] = "TracerPid:";
    for (const char* p = buf; *p; ++p) {
        size_t k = 0;
        while (kKey[k] && p[k] == kKey[k])
            ++k;
        if (kKey[k])
            continue;
        for (p += k; *p == ' ' || *p == '\t'; ++p) {
        }
        return *p >= '1' && *p <= '9';
    }
    return false;
#endif
}

}  // namespace

void RegisterUnit(EntityBase& unit, ModuleRecord& module, const char* name, EntityBase::FLAGS flags)
{
    unit.kind = TX_FW_KIND_UNIT;
    unit.flags = static_cast<uint32_t>(flags);
    unit.name = name;
    unit.owner = &module.base;
    Append(module.base.first, &unit);
    Note(TX_FW_EVENT_UNIT, unit.flags, &unit);
}

void RegisterModule(ModuleRecord& module, const char* id, EntityBase& definingUnit, EntityBase::FLAGS flags)
{
    module.base.kind = TX_FW_KIND_MODULE;
    module.base.flags = static_cast<uint32_t>(flags);
    module.base.name = id;
    module.base.owner = &definingUnit;
    module.binary = &g_privateBinary;
    // The chain runs through the modules' next links.
    tx_fw_entity* head = g_privateBinary.modules ? &g_privateBinary.modules->base : nullptr;
    Append(head, &module.base);
    g_privateBinary.modules = reinterpret_cast<tx_fw_module*>(head);
    Note(TX_FW_EVENT_MODULE, module.base.flags, &module);
}

void RegisterHeaderReference(HeaderReference& reference, const EntityBase& declaration, EntityBase& unit,
                             const char* header, uint8_t mode)
{
    reference.base.kind = TX_FW_KIND_HEADER_REFERENCE;
    reference.base.flags = TX_FW_FLAG_NONE;
    reference.base.name = header;
    reference.base.owner = &unit;
    reference.declaration = &declaration;
    reference.mode = mode;
    Append(unit.first, &reference.base);
    Note(TX_FW_EVENT_HEADER_REFERENCE, 0, &reference);
}

void ReleaseIdText(const char* text)
{
    Note(TX_FW_EVENT_RELEASE, 0, text);
    std::free(const_cast<char*>(text));
}

void UnloadIds(Id* ids, size_t count)
{
    for (size_t i = count; i-- > 0;) {
        Id& id = ids[i];
        const uint64_t value = id.value;
        if (value == 0 && id.text == nullptr) {
            NoteUnload(i, TX_FW_UNLOAD_PASSED_OVER, value);
            continue;
        }
        const bool owned = (value & TX_FW_ID_OWNED) != 0;
        if (owned)
            ReleaseIdText(id.text);
        id.value = 0;
        id.text = nullptr;
        NoteUnload(i, owned ? TX_FW_UNLOAD_RELEASED : TX_FW_UNLOAD_CLEARED, value);
    }
}

void DebugStop(const char* condition)
{
    ++g_privateBinary.stop_count;
    g_privateBinary.last_stop = condition;
    Note(TX_FW_EVENT_STOP, 0, condition);
    if (!DebuggerAttached())
        return;
#if defined(_WIN32)
    DebugBreak();
#else
    raise(SIGTRAP);
#endif
}

}  // namespace framework
