// Host objects: memory, strings, containers, variants, gradients, noise.
// Each operation is one call through the host's table.
#include <atomic>
#include <cstring>

#include "sdk_state.h"

namespace {
// The plug-in's object pointers are the host's handles themselves, cast both ways with no wrapper
// object, so these casts only relabel the address.
inline tx_container* handle(BaseContainer* bc) { return reinterpret_cast<tx_container*>(bc); }
inline const tx_container* handle(const BaseContainer* bc) { return reinterpret_cast<const tx_container*>(bc); }
inline tx_gradient* handle(Gradient* g) { return reinterpret_cast<tx_gradient*>(g); }
inline const tx_vector* handle(const Vector* v) { return reinterpret_cast<const tx_vector*>(v); }
}  // namespace

// ------------------------------------------------------------------ strings

sdk::HostString::~HostString()
{
    // A null owned_ means no host string was allocated, so nothing is freed.
    if (owned_)
        host()->string_free(ctx(), owned_);
}

// ------------------------------------------------------------------ containers

BaseContainer* BaseList2D::GetDataInstance()
{
    // The node's own address is passed as the host's tx_node handle, and the container handle that
    // comes back is used directly as the BaseContainer pointer.
    return reinterpret_cast<BaseContainer*>(
        sdk::host()->node_container(sdk::ctx(), reinterpret_cast<tx_node*>(this)));
}

GeData::GeData(int32_t type, const CustomDataType& value)
    : handle_(sdk::host()->data_new_custom(sdk::ctx(), type, &value))
{
}

GeData::~GeData()
{
    // Each GeData owns the one handle made in its constructor and gives it back to the host here.
    sdk::host()->data_free(sdk::ctx(), handle_);
}

void BaseContainer::SetBool(int32_t id, Bool value)
{
    // The host interface takes plain integers, so Bool travels as 1 or 0.
    sdk::host()->bc_set_bool(sdk::ctx(), handle(this), id, value ? 1 : 0);
}

void BaseContainer::SetVector(int32_t id, const Vector& value)
{
    sdk::host()->bc_set_vector(sdk::ctx(), handle(this), id, handle(&value));
}

void BaseContainer::SetData(int32_t id, const GeData& value)
{
    sdk::host()->bc_set_data(sdk::ctx(), handle(this), id, value.handle());
}

Bool BaseContainer::GetBool(int32_t id, Bool fallback) const
{
    // The fallback goes to the host as 1 or 0, and any nonzero answer reads as true.
    return sdk::host()->bc_get_bool(sdk::ctx(), handle(this), id, fallback ? 1 : 0) != 0;
}

Vector BaseContainer::GetVector(int32_t id, const Vector& fallback) const
{
    Vector out;
    // The host writes the result straight into out through the tx_vector layout, so out needs no
    // initial value here.
    sdk::host()->bc_get_vector(sdk::ctx(), handle(this), id, handle(&fallback), reinterpret_cast<tx_vector*>(&out));
    return out;
}

CustomDataType* BaseContainer::GetCustomDataType(int32_t id, int32_t type) const
{
    return static_cast<CustomDataType*>(sdk::host()->bc_get_custom(sdk::ctx(), handle(this), id, type));
}

// ------------------------------------------------------------------ gradients

std::atomic<const tx_gradient_library*> sdk::g_gradient_library{nullptr};

namespace {
// Every entry this generation calls; a library with an empty one counts as
// none, so that a knot insertion or a preparation fails instead of crashing.
bool library_complete(const tx_gradient_library* lib)
{
    return sdk::has_knot_insertion(lib) && lib->init_render && lib->free_render && lib->calc_pixel;
}
}  // namespace

// Out of line and cold: the per-sample callers then save no registers.
[[gnu::noinline, gnu::cold]] const tx_gradient_library* sdk::look_up_gradient_library()
{
    // The size of the record this generation expects is passed, so the host can match the library
    // to that size.
    const tx_gradient_library* lib = static_cast<const tx_gradient_library*>(
        host()->get_library(ctx(), TX_LIBRARY_GRADIENT, sizeof(tx_gradient_library)));
    // An incomplete library is never stored, so the cached pointer stays null and callers get
    // null.
    if (!lib || !library_complete(lib))
        return nullptr;
    // The release store makes the fully set-up library visible to threads that later read the
    // atomic.
    g_gradient_library.store(lib, std::memory_order_release);
    return lib;
}

void sdk::reset_gradient_library()
{
    // Each balanced start may come with a different host table, so a library looked up under an
    // earlier table is forgotten.
    g_gradient_library.store(nullptr, std::memory_order_release);
}

Gradient* Gradient::Alloc()
{
    return reinterpret_cast<Gradient*>(sdk::host()->gradient_alloc(sdk::ctx()));
}

void Gradient::Free(Gradient*& gradient)
{
    sdk::host()->gradient_free(sdk::ctx(), handle(gradient));
    // Clearing the caller's pointer keeps a second Free through the same variable from handing a
    // freed handle back to the host.
    gradient = nullptr;
}

int32_t Gradient::InsertKnot(const GradientKnot& knot)
{
    const tx_gradient_library* lib = sdk::gradient_library();
    // With no usable library, -1 is answered and no knot is inserted.
    if (!lib)
        return -1;
    return sdk::insert_knot(lib, handle(this), knot);
}

Bool Gradient::InitRender(const InitRenderStruct& irs)
{
    const tx_gradient_library* lib = sdk::gradient_library();
    if (!lib)
        return false;
    return lib->init_render(sdk::ctx(), handle(this), reinterpret_cast<const tx_init_render*>(&irs)) != 0;
}

void Gradient::FreeRender()
{
    // Without a library nothing was prepared, so there is nothing to release.
    if (const tx_gradient_library* lib = sdk::gradient_library())
        lib->free_render(sdk::ctx(), handle(this));
}

// ------------------------------------------------------------------ noise

Real Turbulence(const Vector& p, Real t, Real octaves, Bool absolute)
{
    return sdk::host()->turbulence(sdk::ctx(), handle(&p), t, octaves, absolute ? 1 : 0);
}
