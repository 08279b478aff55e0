// The build's framework module declaration: the registration unit, the
// module 1029051 with the ids of the frameworks it depends on, and the
// unit's reference to the core framework's aggregated error declaration.
// Its initialiser runs before those of the build's other units, which then
// join the same module.
#include <cstdlib>

#include "errorbase.h"
#include "framework.h"

using framework::EntityBase;

namespace framework {
ModuleRecord g_thisModule;  // zero until the declaration runs
}

namespace {

EntityBase g_unit;
framework::HeaderReference g_errorReference;

constexpr size_t kDependencyCount = 7;
framework::Id g_dependencies[kDependencyCount] = {
    {"net.host.app.framework", 0},    {"net.host.mesh_misc.framework", 0}, {"net.host.math.framework", 0},
    {"net.host.crypt.framework", 0},  {"net.host.python.framework", 0},    {"net.host.core.framework", 0},
    {"net.host.", 0},
};

void UnloadDependencies()
{
    framework::UnloadIds(g_dependencies, kDependencyCount);
}

#if defined(_WIN32)
// A DLL's own at-exit list runs when the DLL is unloaded.
int RegisterAtExit(void (*fn)()) { return std::atexit(fn); }
#else
// Bound to this library, so it runs when the library is unloaded, also where
// a sanitizer's atexit would move it to the end of the process.
extern "C" int __cxa_atexit(void (*fn)(void*), void* arg, void* dso);
extern "C" void* __dso_handle;
void CallAtExit(void* fn) { reinterpret_cast<void (*)()>(fn)(); }
int RegisterAtExit(void (*fn)()) { return __cxa_atexit(CallAtExit, reinterpret_cast<void*>(fn), &__dso_handle); }
#endif

// The module gets one dependency list: the count, then the address of the
// first id.  A module that already has one stops at the assertion.
void AttachDependencyList(framework::ModuleRecord& module)
{
    TX_FW_ASSERT(module.dependencies == nullptr);
    module.dependency_count = kDependencyCount;
    module.dependencies = g_dependencies;
}

struct Declaration {
    Declaration()
    {
        framework::ModuleRecord& module = framework::g_thisModule;
        framework::RegisterUnit(g_unit, module, "register.cpp", EntityBase::FLAGS::REGISTRATION_UNIT);

        for (framework::Id& id : g_dependencies)
            id.value = framework::IdValue(id.text);
        (void)RegisterAtExit(UnloadDependencies);  // runs when the build is unloaded

        AttachDependencyList(module);
        framework::RegisterModule(module, "1029051", g_unit, EntityBase::FLAGS::NONE);
        framework::RegisterHeaderReference(g_errorReference, framework::g_aggregatedErrorDeclaration, g_unit,
                                           TX_FW_ERRORBASE_HEADER, 0);
    }
};

// The first of the build's static initialisers.
__attribute__((init_priority(101))) const Declaration g_declaration;

}  // namespace
