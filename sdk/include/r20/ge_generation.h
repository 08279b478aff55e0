// The R20 generation of the SDK: its scalar names, memory, strings, the
// container operations as R20 spells them, the knot record with its
// interpolation, the render results, the longer shader data class, the
// registration, and the framework unit that every translation unit of an
// R20 build is.  ge_sdk.h includes the ge_generation.h of the build's
// generation (the build's include path selects it), so that everything else
// is written once for both.
#pragma once

#include "ge_math.h"

// For the few lines of plug-in code that differ between the generations.
#define TX_SDK_R20 1

using Float = Real;
using Int32 = int32_t;
using Int64 = int64_t;
using Bool = bool;
// The shader's own members and arguments are LONG in every build.
using LONG = Int32;

static_assert(sizeof(Bool) == 1, "R20 Bool is one byte");
static_assert(sizeof(Int32) == 4, "Int32 is 32-bit");

#include "ge_host.h"

namespace sdk {
constexpr int32_t kInterfaceVersion = TX_VERSION_R20;
}

// ------------------------------------------------------------------ memory

// A block of zero bytes, with the source location of the allocating
// statement; null when memory is short.
void* AllocClear(size_t size, const char* file, Int32 line);
void Free(void* block);

// ------------------------------------------------------------------ strings

class String : public sdk::HostString {
public:
    String(String&&) noexcept = default;

    static String Refer(const tx_string* handle, Int32 length) { return String(handle, length); }

private:
    String(const tx_string* handle, Int32 length) : HostString(handle, length) {}
};

// The host's cached constant string of length bytes of text; never freed.
String GetAndCacheConstString(const char* text, Int32 length);

// ------------------------------------------------------------------ containers

namespace sdk {
// The scalar container operations as R20 spells them; BaseContainer has them
// through this base.
class ContainerScalars : public ContainerHandle {
public:
    void SetFloat(Int32 id, Float value) { host()->bc_set_real(ctx(), bc(), id, value); }
    void SetInt32(Int32 id, Int32 value) { host()->bc_set_long(ctx(), bc(), id, value); }
    Float GetFloat(Int32 id, Float fallback = 0.0) const { return host()->bc_get_real(ctx(), bc(), id, fallback); }
    Int32 GetInt32(Int32 id, Int32 fallback = 0) const { return host()->bc_get_long(ctx(), bc(), id, fallback); }
};
}  // namespace sdk

// ------------------------------------------------------------------ gradients

struct GradientKnot {
    Vector col = Vector(1.0);
    Float brightness = 1.0;
    Float pos = 0.0;
    Float bias = 0.5;
    Int32 index = 0;
    Int32 interpolation = 2;
};

// ------------------------------------------------------------------ render results

enum class INITRENDERRESULT : Int32 { OK = 0, OUTOFMEMORY = -100, ASSETMISSING = -101 };

// ------------------------------------------------------------------ shader data

struct ChannelData;

class ShaderData : public NodeData {
public:
    virtual Bool AcceptsPreview(BaseShader* sh);
    virtual INITRENDERRESULT InitRender(BaseShader* sh, const InitRenderStruct& irs);
    virtual void FreeRender(BaseShader* sh);
    virtual Vector Output(BaseShader* sh, ChannelData* cd);
    virtual Int32 GetRenderInfo(BaseShader* sh);
    virtual BaseShader* BumpSource(BaseShader* sh);
    virtual void* SubsurfaceData(BaseShader* sh);
    virtual void* BranchShaders(BaseShader* sh);
    virtual void BeginPreview(BaseShader* sh);
    virtual void EndPreview(BaseShader* sh);
    virtual Bool ThreadBound(BaseShader* sh);
};

Bool RegisterShaderPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                          const String& description, Int32 disk_level);

// ------------------------------------------------------------------ generation-neutral names

// What the two generations spell differently, under one name each, so that
// a plug-in's code is one text for both.
inline void SetRealParam(sdk::ContainerScalars* bc, LONG id, Real v) { bc->SetFloat(id, v); }
inline void SetLongParam(sdk::ContainerScalars* bc, LONG id, LONG v) { bc->SetInt32(id, v); }
inline Real GetRealParam(const sdk::ContainerScalars* bc, LONG id, Real fallback) { return bc->GetFloat(id, fallback); }
inline LONG GetLongParam(const sdk::ContainerScalars* bc, LONG id, LONG fallback) { return bc->GetInt32(id, fallback); }
constexpr INITRENDERRESULT RENDER_READY = INITRENDERRESULT::OK;
constexpr INITRENDERRESULT RENDER_FAILED = INITRENDERRESULT::OUTOFMEMORY;

// ------------------------------------------------------------------ framework unit

// Every translation unit that includes this header joins the build's
// framework module as a unit named after its source file, during static
// initialisation.  The SDK's generation source says TX_SDK_NOT_A_UNIT before
// it includes this: the module's units are the plug-in's source and the
// SDK's entry, objects and data classes, however the SDK files its
// generation code.
#ifndef TX_SDK_NOT_A_UNIT
#include "framework.h"
TX_FRAMEWORK_UNIT(::framework::FileName(__BASE_FILE__));
#endif
