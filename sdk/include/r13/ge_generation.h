// The R13 generation of the SDK: its scalar names, memory, strings, the
// container operations as R13 spells them, the knot record, the render
// results, the shader data class and the registration.  ge_sdk.h includes
// the ge_generation.h of the build's generation (the build's include path
// selects it), so that everything else is written once for both.
#pragma once

#include "ge_math.h"

// For the few lines of plug-in code that differ between the generations.
#define TX_SDK_R20 0

using LONG = int32_t;
using VLONG = int64_t;
using Bool = int32_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

static_assert(sizeof(Bool) == 4, "R13 Bool is a 32-bit integer");
static_assert(sizeof(LONG) == 4, "LONG is 32-bit");

#include "ge_host.h"

namespace sdk {
constexpr int32_t kInterfaceVersion = TX_VERSION_R13;
}

// ------------------------------------------------------------------ memory

// A block of undefined bytes, with the source location of the allocating
// statement; null when memory is short or size is negative.
void* GeAlloc(VLONG size, const char* file, LONG line);
void GeFree(void* block);

// ------------------------------------------------------------------ strings

class String : public sdk::HostString {
public:
    // Owns the host's copy of count bytes of text (-1: the whole text).
    String(const char* text, LONG count, LONG encoding);
    String(String&&) noexcept = default;

    static String Refer(const tx_string* handle, LONG length) { return String(handle, length); }

private:
    String(const tx_string* handle, LONG length) : HostString(handle, length) {}
};

// ------------------------------------------------------------------ containers

namespace sdk {
// The scalar container operations as R13 spells them; BaseContainer has them
// through this base.
class ContainerScalars : public ContainerHandle {
public:
    void SetReal(LONG id, Real value) { host()->bc_set_real(ctx(), bc(), id, value); }
    void SetLong(LONG id, LONG value) { host()->bc_set_long(ctx(), bc(), id, value); }
    Real GetReal(LONG id, Real fallback = 0.0) const { return host()->bc_get_real(ctx(), bc(), id, fallback); }
    LONG GetLong(LONG id, LONG fallback = 0) const { return host()->bc_get_long(ctx(), bc(), id, fallback); }
};
}  // namespace sdk

// ------------------------------------------------------------------ gradients

struct GradientKnot {
    Vector col = Vector(1.0);
    Real brightness = 1.0;
    Real pos = 0.0;
    Real bias = 0.5;
    LONG index = 0;
};

// ------------------------------------------------------------------ render results

enum INITRENDERRESULT : LONG {
    INITRENDERRESULT_OK = 0,
    INITRENDERRESULT_OUTOFMEMORY = -100,
    INITRENDERRESULT_ASSETMISSING = -101
};

// ------------------------------------------------------------------ shader data

struct ChannelData;

class ShaderData : public NodeData {
public:
    virtual Bool AcceptsPreview(BaseShader* sh);
    virtual LONG GetRenderInfo(BaseShader* sh);
    virtual INITRENDERRESULT InitRender(BaseShader* sh, const InitRenderStruct& irs);
    virtual void FreeRender(BaseShader* sh);
    virtual Vector Output(BaseShader* sh, ChannelData* cd);
    virtual BaseShader* BumpSource(BaseShader* sh);
    virtual void* SubsurfaceData(BaseShader* sh);
    virtual void BeginPreview(BaseShader* sh);
    virtual void EndPreview(BaseShader* sh);
};

Bool RegisterShaderPlugin(LONG id, const String& name, LONG info, DataAllocator* allocator,
                          const String& description, LONG disk_level, void* emulation);

// ------------------------------------------------------------------ generation-neutral names

// What the two generations spell differently, under one name each, so that
// a plug-in's code is one text for both.
inline void SetRealParam(sdk::ContainerScalars* bc, LONG id, Real v) { bc->SetReal(id, v); }
inline void SetLongParam(sdk::ContainerScalars* bc, LONG id, LONG v) { bc->SetLong(id, v); }
inline Real GetRealParam(const sdk::ContainerScalars* bc, LONG id, Real fallback) { return bc->GetReal(id, fallback); }
inline LONG GetLongParam(const sdk::ContainerScalars* bc, LONG id, LONG fallback) { return bc->GetLong(id, fallback); }
constexpr INITRENDERRESULT RENDER_READY = INITRENDERRESULT_OK;
constexpr INITRENDERRESULT RENDER_FAILED = INITRENDERRESULT_OUTOFMEMORY;
