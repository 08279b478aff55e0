// The framework's registration records as a build declares them: its units,
// its module with the ids of the frameworks it depends on, and its units'
// references to framework declarations.  The layout is framework_abi.h's,
// which the host reads; these are the build-side names and the registrations
// that fill the records.  Every record is a zero-initialised static that
// static initialisation fills and nothing frees; nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework_abi.h"

// The build's one framework export.
extern "C" tx_fw_binary g_privateBinary;

namespace framework {

struct EntityBase : tx_fw_entity {
    enum class FLAGS : uint32_t { NONE = TX_FW_FLAG_NONE, REGISTRATION_UNIT = TX_FW_FLAG_REGISTRATION_UNIT };
};
struct ModuleRecord : tx_fw_module {};
struct HeaderReference : tx_fw_header_reference {};
using Id = tx_fw_id;

static_assert(sizeof(EntityBase) == sizeof(tx_fw_entity), "EntityBase is the record the host reads");
static_assert(sizeof(ModuleRecord) == sizeof(tx_fw_module), "ModuleRecord is the record the host reads");
static_assert(sizeof(EntityBase::FLAGS) == 4, "32-bit flags");

inline uint64_t IdValue(const char* text) { return tx_fw_id_value(text); }

// The file name at the end of a path (after its last / or \), as a unit is
// named.
constexpr const char* FileName(const char* path)
{
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\')
            name = c + 1;
    return name;
}

// The build's module record; its registration unit defines it.
extern ModuleRecord g_thisModule;

// Attaches a unit to a module, at the end of the module's unit list.  The
// module may not be registered yet.
void RegisterUnit(EntityBase& unit, ModuleRecord& module, const char* name, EntityBase::FLAGS flags);

// Names the module, records its defining unit and appends it to the chain of
// g_privateBinary.  The unit list and the dependency fields stay as they are.
void RegisterModule(ModuleRecord& module, const char* id, EntityBase& definingUnit, EntityBase::FLAGS flags);

// Appends a reference to a framework declaration to a unit's list.
void RegisterHeaderReference(HeaderReference& reference, const EntityBase& declaration, EntityBase& unit,
                             const char* header, uint8_t mode);

// Releases an id's text that the framework owns (bit TX_FW_ID_OWNED of its
// value): a block of the C run time's heap.
void ReleaseIdText(const char* text);

// Clears ids from the last to the first: an owned text is released, then
// value and text go to zero.  An id whose text and value are both zero is
// passed over.
void UnloadIds(Id* ids, size_t count);

// A failed framework assertion: recorded in g_privateBinary, and a break
// into the debugger when one is attached.  Execution goes on.
void DebugStop(const char* condition);

}  // namespace framework

#define TX_FW_ASSERT(condition) ((condition) ? (void)0 : ::framework::DebugStop(#condition))

// Makes the translation unit that uses it, once at namespace scope, a further
// unit of the build's module, attached during static initialisation.
#define TX_FRAMEWORK_UNIT(name)                                                                         \
    namespace {                                                                                         \
    ::framework::EntityBase tx_fw_unit_record;                                                          \
    const struct TxFwUnitRegistration {                                                                 \
        TxFwUnitRegistration()                                                                          \
        {                                                                                               \
            ::framework::RegisterUnit(tx_fw_unit_record, ::framework::g_thisModule, name,               \
                                      ::framework::EntityBase::FLAGS::NONE);                            \
        }                                                                                               \
    } tx_fw_unit_registration;                                                                          \
    }                                                                                                   \
    static_assert(true, "")
