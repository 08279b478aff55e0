// The host's SDK layer as plug-in code sees it.  Every operation forwards to
// the function table that the host handed over at system start (see
// plugin_abi.h); the classes that stand for host objects (containers, nodes,
// gradients, the render-init record) are never constructed by a plug-in:
// their pointers are the host's handles.
//
// What differs between the two interface generations is declared once, in
// the build's ge_generation.h (sdk/include/r13 or sdk/include/r20); this
// header and the SDK's sources hold what they share.
#pragma once

#include "ge_generation.h"

// ------------------------------------------------------------------ resource

class GeResource {
public:
    // Loads the plug-in's string table and descriptions; the host is asked
    // once, later calls answer the first outcome again.
    Bool Init();
};
extern GeResource resource;

String GeLoadString(int32_t id);

// ------------------------------------------------------------------ containers

class BaseContainer : public sdk::ContainerScalars {
public:
    void SetBool(int32_t id, Bool value);
    void SetVector(int32_t id, const Vector& value);
    void SetData(int32_t id, const GeData& value);
    Bool GetBool(int32_t id, Bool fallback = false) const;
    Vector GetVector(int32_t id, const Vector& fallback = Vector()) const;
    CustomDataType* GetCustomDataType(int32_t id, int32_t type) const;
};

#define CUSTOMDATATYPE_GRADIENT TX_CUSTOMDATATYPE_GRADIENT

// ------------------------------------------------------------------ gradients

class Gradient : public CustomDataType {
public:
    static Gradient* Alloc();
    // Frees the gradient (null is accepted) and clears the pointer.
    static void Free(Gradient*& gradient);
    int32_t InsertKnot(const GradientKnot& knot);
    Bool InitRender(const InitRenderStruct& irs);
    void FreeRender();
    // Inline, so that a sample reaches the host's entry in one call.
    Vector CalcGradientPixel(Real pos)
    {
        Vector out{Vector::Unset{}};  // the library writes every component
        if (const tx_gradient_library* lib = sdk::gradient_library())
            lib->calc_pixel(sdk::ctx(), reinterpret_cast<tx_gradient*>(this), pos, reinterpret_cast<tx_vector*>(&out));
        else
            out = Vector();
        return out;
    }
};

// Owns one host object of type T for a scope.
template <class T>
class AutoAlloc {
public:
    AutoAlloc() : ptr_(T::Alloc()) {}
    ~AutoAlloc() { T::Free(ptr_); }
    AutoAlloc(const AutoAlloc&) = delete;
    AutoAlloc& operator=(const AutoAlloc&) = delete;
    T* operator->() const { return ptr_; }
    T* Get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    bool operator!() const { return ptr_ == nullptr; }

private:
    T* ptr_;
};

Real Turbulence(const Vector& p, Real t, Real octaves, Bool absolute);

// ------------------------------------------------------------------ render records

struct VolumeData {
    Vector p;
    Vector n;
};

struct ChannelData {
    Vector p;
    Vector n;
    Vector d;
    Real t;
    int32_t texflag;
    const VolumeData* vd;
    Real off;
    Real scale;
};

static_assert(sizeof(VolumeData) == sizeof(tx_volume_data) && offsetof(VolumeData, p) == offsetof(tx_volume_data, p),
              "VolumeData matches the host's record");
static_assert(sizeof(ChannelData) == sizeof(tx_channel_data) && offsetof(ChannelData, p) == offsetof(tx_channel_data, p) &&
                  offsetof(ChannelData, t) == offsetof(tx_channel_data, t) &&
                  offsetof(ChannelData, vd) == offsetof(tx_channel_data, vd) &&
                  offsetof(ChannelData, scale) == offsetof(tx_channel_data, scale),
              "ChannelData matches the host's record");

// ------------------------------------------------------------------ module hooks

// Written by the plug-in, called by plugin_main.
Bool PluginStart();
Bool PluginMessage(LONG id, void* data);
void PluginEnd();
