// The framework module declaration of a loaded build, read from its
// g_privateBinary export (framework_abi.h).  The host copies every record
// out of the build through a checked read and checks what it finds, so a
// malformed record, a loop or a wild pointer gives a message, not a crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework_abi.h"

namespace shost {

class Plugin;

struct FrameworkId {
    std::string text;
    uint64_t value = 0;
};

struct HeaderReferenceInfo {
    std::string header;       // the path the unit names the header by
    std::string declaration;  // the id of the declaration it refers to
    uint8_t mode = 0;
};

struct UnitInfo {
    std::string name;
    uint32_t flags = 0;
    std::vector<HeaderReferenceInfo> references;
};

struct ModuleInfo {
    std::string id;
    std::string defining_unit;
    uint32_t flags = 0;
    std::vector<UnitInfo> units;
    std::vector<FrameworkId> dependencies;
};

// One registration the framework recorded, with the name of what it
// concerned (unit name, module id, header path, failed condition).
struct FrameworkEvent {
    uint32_t op = 0;
    uint32_t flags = 0;
    std::string subject;
};

struct ModuleReport {
    std::vector<ModuleInfo> modules;
    uint32_t stop_count = 0;  // failed framework assertions
    std::vector<FrameworkEvent> events;
};

// Reads the records from a g_privateBinary at this address.  False with a
// message naming the record and the value when they are malformed: wrong
// first word, magic, version or size, no module, a loop, a dependency
// address without a count or the other way round, an id value that does not
// match its text, a text that is unreadable or implausibly long.
bool read_framework(const void* binary, ModuleReport& out, std::string& error);

// The same for a loaded build; a build without the export is an error.
bool read_module_declaration(const Plugin& plugin, ModuleReport& out, std::string& error);

// "unit", "module", ... for an event op; "op N" for an unknown one.
std::string framework_event_name(uint32_t op);

// Ids as "0x..." in upper-case hex.
std::string hex_id(uint64_t value);

}  // namespace shost
