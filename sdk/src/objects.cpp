// Host objects: memory, strings, containers, variants, gradients, noise.
// Each operation is one call through the host's table.
#include <atomic>
#include <cstring>

#include "ge_sdk.h"
#include "sdk_state.h"

namespace {
inline tx_container* handle(BaseContainer* bc) { return reinterpret_cast<tx_container*>(bc); }
inline const tx_container* handle(const BaseContainer* bc) { return reinterpret_cast<const tx_container*>(bc); }
inline tx_gradient* handle(Gradient* g) { return reinterpret_cast<tx_gradient*>(g); }
inline const tx_vector* handle(const Vector* v) { return reinterpret_cast<const tx_vector*>(v); }
}  // namespace

// ------------------------------------------------------------------ memory

#if TX_SDK_R20
void* AllocClear(size_t size, const char* file, Int32 line)
{
    return sdk::host()->alloc_clear(sdk::ctx(), size, file, line);
}

void Free(void* block)
{
    sdk::host()->free(sdk::ctx(), block);
}
#else
void* GeAlloc(VLONG size, const char* file, LONG line)
{
    if (size < 0)
        return nullptr;
    return sdk::host()->alloc(sdk::ctx(), static_cast<size_t>(size), file, line);
}

void GeFree(void* block)
{
    sdk::host()->free(sdk::ctx(), block);
}
#endif

// ------------------------------------------------------------------ strings

String::String(const char* text, SdkInt count, SdkInt encoding)
    : handle_(nullptr), owned_(nullptr), length_(-1)
{
    owned_ = sdk::host()->string_new(sdk::ctx(), text, count, encoding);
    handle_ = owned_;
    if (text)
        length_ = count < 0 ? static_cast<SdkInt>(std::strlen(text)) : count;
}

String::~String()
{
    if (owned_)
        sdk::host()->string_free(sdk::ctx(), owned_);
}

#if TX_SDK_R20
String GetAndCacheConstString(const char* text, Int32 length)
{
    return String::Refer(sdk::host()->string_const(sdk::ctx(), text, length), length);
}
#endif

// ------------------------------------------------------------------ containers

BaseContainer* BaseList2D::GetDataInstance()
{
    return reinterpret_cast<BaseContainer*>(
        sdk::host()->node_container(sdk::ctx(), reinterpret_cast<tx_node*>(this)));
}

GeData::GeData(SdkInt type, const CustomDataType& value)
    : handle_(sdk::host()->data_new_custom(sdk::ctx(), type, &value))
{
}

GeData::~GeData()
{
    sdk::host()->data_free(sdk::ctx(), handle_);
}

#if TX_SDK_R20
void BaseContainer::SetFloat(Int32 id, Float value) { sdk::host()->bc_set_real(sdk::ctx(), handle(this), id, value); }
void BaseContainer::SetInt32(Int32 id, Int32 value) { sdk::host()->bc_set_long(sdk::ctx(), handle(this), id, value); }
Float BaseContainer::GetFloat(Int32 id, Float fallback) const
{
    return sdk::host()->bc_get_real(sdk::ctx(), handle(this), id, fallback);
}
Int32 BaseContainer::GetInt32(Int32 id, Int32 fallback) const
{
    return sdk::host()->bc_get_long(sdk::ctx(), handle(this), id, fallback);
}
#else
void BaseContainer::SetReal(LONG id, Real value) { sdk::host()->bc_set_real(sdk::ctx(), handle(this), id, value); }
void BaseContainer::SetLong(LONG id, LONG value) { sdk::host()->bc_set_long(sdk::ctx(), handle(this), id, value); }
Real BaseContainer::GetReal(LONG id, Real fallback) const
{
    return sdk::host()->bc_get_real(sdk::ctx(), handle(this), id, fallback);
}
LONG BaseContainer::GetLong(LONG id, LONG fallback) const
{
    return sdk::host()->bc_get_long(sdk::ctx(), handle(this), id, fallback);
}
#endif

void BaseContainer::SetBool(SdkInt id, Bool value)
{
    sdk::host()->bc_set_bool(sdk::ctx(), handle(this), id, value ? 1 : 0);
}

void BaseContainer::SetVector(SdkInt id, const Vector& value)
{
    sdk::host()->bc_set_vector(sdk::ctx(), handle(this), id, handle(&value));
}

void BaseContainer::SetData(SdkInt id, const GeData& value)
{
    sdk::host()->bc_set_data(sdk::ctx(), handle(this), id, value.handle());
}

Bool BaseContainer::GetBool(SdkInt id, Bool fallback) const
{
    return sdk::host()->bc_get_bool(sdk::ctx(), handle(this), id, fallback ? 1 : 0) != 0;
}

Vector BaseContainer::GetVector(SdkInt id, const Vector& fallback) const
{
    Vector out;
    sdk::host()->bc_get_vector(sdk::ctx(), handle(this), id, handle(&fallback), reinterpret_cast<tx_vector*>(&out));
    return out;
}

CustomDataType* BaseContainer::GetCustomDataType(SdkInt id, SdkInt type) const
{
    return static_cast<CustomDataType*>(sdk::host()->bc_get_custom(sdk::ctx(), handle(this), id, type));
}

// ------------------------------------------------------------------ gradients

namespace {
// The gradient library is looked up by id on first use after each start; a
// host without one is asked again next time.  Sampling threads may race here,
// which is harmless: they all store the same pointer.
std::atomic<const tx_gradient_library*> g_gradient_library{nullptr};

// The look-up, out of line: the per-sample callers then save no registers.
[[gnu::noinline, gnu::cold]] const tx_gradient_library* look_up_gradient_library()
{
    const tx_gradient_library* lib = static_cast<const tx_gradient_library*>(
        sdk::host()->get_library(sdk::ctx(), TX_LIBRARY_GRADIENT, sizeof(tx_gradient_library)));
    if (lib)
        g_gradient_library.store(lib, std::memory_order_release);
    return lib;
}

const tx_gradient_library* gradient_library()
{
    const tx_gradient_library* lib = g_gradient_library.load(std::memory_order_acquire);
    return lib ? lib : look_up_gradient_library();
}
}  // namespace

void sdk::reset_gradient_library()
{
    g_gradient_library.store(nullptr, std::memory_order_release);
}

Gradient* Gradient::Alloc()
{
    return reinterpret_cast<Gradient*>(sdk::host()->gradient_alloc(sdk::ctx()));
}

void Gradient::Free(Gradient*& gradient)
{
    sdk::host()->gradient_free(sdk::ctx(), handle(gradient));
    gradient = nullptr;
}

SdkInt Gradient::InsertKnot(const GradientKnot& knot)
{
    const tx_gradient_library* lib = gradient_library();
    if (!lib)
        return -1;
#if TX_SDK_R20
    const tx_knot20 k = {{knot.col.x, knot.col.y, knot.col.z}, knot.brightness, knot.pos, knot.bias, knot.index,
                         knot.interpolation};
    return lib->insert_knot20(sdk::ctx(), handle(this), &k);
#else
    const tx_knot13 k = {{knot.col.x, knot.col.y, knot.col.z}, knot.brightness, knot.pos, knot.bias, knot.index};
    return lib->insert_knot13(sdk::ctx(), handle(this), &k);
#endif
}

Bool Gradient::InitRender(const InitRenderStruct& irs)
{
    const tx_gradient_library* lib = gradient_library();
    if (!lib)
        return false;
    return lib->init_render(sdk::ctx(), handle(this), reinterpret_cast<const tx_init_render*>(&irs)) != 0;
}

void Gradient::FreeRender()
{
    if (const tx_gradient_library* lib = gradient_library())
        lib->free_render(sdk::ctx(), handle(this));
}

Vector Gradient::CalcGradientPixel(Real pos)
{
    Vector out;
    if (const tx_gradient_library* lib = gradient_library())
        lib->calc_pixel(sdk::ctx(), handle(this), pos, reinterpret_cast<tx_vector*>(&out));
    return out;
}

// ------------------------------------------------------------------ noise

Real Turbulence(const Vector& p, Real t, Real octaves, Bool absolute)
{
    return sdk::host()->turbulence(sdk::ctx(), handle(&p), t, octaves, absolute ? 1 : 0);
}

#if TX_SDK_R20
#include "framework.h"
// This file is one of the units of the build's framework module.
TX_FRAMEWORK_UNIT("objects.cpp");
#endif
