// The host's SDK layer as plug-in code sees it.  Every operation forwards to
// the function table that the host handed over at system start (see
// plugin_abi.h); the classes that stand for host objects (containers, nodes,
// gradients, the render-init record) are never constructed by a plug-in:
// their pointers are the host's handles.
#pragma once

#include "ge_math.h"

#if TX_SDK_R20
using SdkInt = Int32;
#else
using SdkInt = LONG;
#endif

#if defined(_WIN32)
#define TX_EXPORT __declspec(dllexport)
#else
#define TX_EXPORT __attribute__((visibility("default")))
#endif

// ------------------------------------------------------------------ access

namespace sdk {
// The table of the current start; set by the entry, read inline by every call.
extern const tx_host_table* g_host_table;
inline const tx_host_table* host() { return g_host_table; }
inline tx_host_context* ctx() { return g_host_table->context; }
}  // namespace sdk

// ------------------------------------------------------------------ memory

#if TX_SDK_R20
void* AllocClear(size_t size, const char* file, Int32 line);
void Free(void* block);
#else
void* GeAlloc(VLONG size, const char* file, LONG line);
void GeFree(void* block);
#endif

// ------------------------------------------------------------------ strings

// A host string.  Made from a C string (R13) it owns the host's copy and
// frees it; one that GeLoadString or GetAndCacheConstString returns only
// refers to a string that stays the host's.
class String {
public:
#if !TX_SDK_R20
    String(const char* text, SdkInt count, SdkInt encoding);
#endif
    ~String();
    String(String&& other) noexcept : handle_(other.handle_), owned_(other.owned_), length_(other.length_)
    {
        other.owned_ = nullptr;
    }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    String& operator=(String&&) = delete;

    static String Refer(const tx_string* handle, SdkInt length)
    {
        return String(handle, length);
    }
    const tx_string* handle() const { return handle_; }
    // Length in bytes when known, -1 otherwise.
    SdkInt length() const { return length_; }

private:
    String(const tx_string* handle, SdkInt length) : handle_(handle), owned_(nullptr), length_(length) {}
    const tx_string* handle_;
    tx_string* owned_;
    SdkInt length_;
};

#if TX_SDK_R20
String GetAndCacheConstString(const char* text, Int32 length);
#endif

// ------------------------------------------------------------------ resource

class GeResource {
public:
    // Loads the plug-in's string table and descriptions; the host is asked
    // once, later calls answer the first outcome again.
    Bool Init();
};
extern GeResource resource;

String GeLoadString(SdkInt id);

// ------------------------------------------------------------------ host objects

class BaseContainer;
class CustomDataType {};
class InitRenderStruct {};
class HyperFile;
class BaseDocument;
class NodeData;

class GeListNode {};
class BaseList2D : public GeListNode {
public:
    BaseContainer* GetDataInstance();
};
class BaseShader : public BaseList2D {};

class GeData {
public:
    GeData(SdkInt type, const CustomDataType& value);
    ~GeData();
    GeData(const GeData&) = delete;
    GeData& operator=(const GeData&) = delete;
    const tx_data* handle() const { return handle_; }

private:
    tx_data* handle_;
};

class BaseContainer {
public:
#if TX_SDK_R20
    void SetFloat(Int32 id, Float value);
    void SetInt32(Int32 id, Int32 value);
    Float GetFloat(Int32 id, Float fallback = 0.0) const;
    Int32 GetInt32(Int32 id, Int32 fallback = 0) const;
#else
    void SetReal(LONG id, Real value);
    void SetLong(LONG id, LONG value);
    Real GetReal(LONG id, Real fallback = 0.0) const;
    LONG GetLong(LONG id, LONG fallback = 0) const;
#endif
    void SetBool(SdkInt id, Bool value);
    void SetVector(SdkInt id, const Vector& value);
    void SetData(SdkInt id, const GeData& value);
    Bool GetBool(SdkInt id, Bool fallback = false) const;
    Vector GetVector(SdkInt id, const Vector& fallback = Vector()) const;
    CustomDataType* GetCustomDataType(SdkInt id, SdkInt type) const;
};

#define CUSTOMDATATYPE_GRADIENT TX_CUSTOMDATATYPE_GRADIENT

struct GradientKnot {
    Vector col = Vector(1.0);
    Real brightness = 1.0;
    Real pos = 0.0;
    Real bias = 0.5;
    SdkInt index = 0;
#if TX_SDK_R20
    Int32 interpolation = 2;
#endif
};

class Gradient : public CustomDataType {
public:
    static Gradient* Alloc();
    // Frees the gradient (null is accepted) and clears the pointer.
    static void Free(Gradient*& gradient);
    SdkInt InsertKnot(const GradientKnot& knot);
    Bool InitRender(const InitRenderStruct& irs);
    void FreeRender();
    Vector CalcGradientPixel(Real pos);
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
    SdkInt texflag;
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

#if TX_SDK_R20
enum class INITRENDERRESULT : Int32 { OK = 0, OUTOFMEMORY = -100, ASSETMISSING = -101 };
#else
enum INITRENDERRESULT : LONG {
    INITRENDERRESULT_OK = 0,
    INITRENDERRESULT_OUTOFMEMORY = -100,
    INITRENDERRESULT_ASSETMISSING = -101
};
#endif

// ------------------------------------------------------------------ data classes

// Base of every plug-in data class.  The host reaches the virtual operations
// through the thunks of the registered shader class, in the order declared.
class BaseData {
public:
    BaseData();
    virtual ~BaseData();
#if !TX_SDK_R20
    // Deleting an object returns its block to the host.
    static void operator delete(void* block) noexcept { GeFree(block); }
#endif

private:
    void* host_link_;  // the host's; plug-in code never touches it
};

class NodeData : public BaseData {
public:
    virtual Bool Init(GeListNode* node);
    virtual void Free(GeListNode* node);
    virtual Bool Read(GeListNode* node, HyperFile* file, SdkInt level);
    virtual Bool Write(GeListNode* node, HyperFile* file);
    virtual Bool Message(GeListNode* node, SdkInt type, void* data);
    virtual Bool CopyTo(NodeData* dest, GeListNode* source, GeListNode* target, SdkInt flags);
    virtual void DescribeHelp(GeListNode* node, void* text);
    virtual BaseDocument* FindDocument(GeListNode* node);
    virtual SdkInt CountBranches(GeListNode* node, void* info, SdkInt max);
    virtual Bool IsKindOf(GeListNode* node, SdkInt type);
    virtual Bool IsDocumentBound(GeListNode* node);
    virtual Bool BuildDescription(GeListNode* node, void* description);
    virtual Bool ReadParameter(GeListNode* node, SdkInt id, void* value);
    virtual Bool WriteParameter(GeListNode* node, SdkInt id, const void* value);
    virtual Bool ParameterLocked(GeListNode* node, SdkInt id);
    virtual Bool MapDescriptionIds(GeListNode* node, void* ids);
};

class ShaderData : public NodeData {
public:
#if TX_SDK_R20
    virtual Bool AcceptsPreview(BaseShader* sh);
    virtual INITRENDERRESULT InitRender(BaseShader* sh, const InitRenderStruct& irs);
    virtual void FreeRender(BaseShader* sh);
    virtual Vector Output(BaseShader* sh, ChannelData* cd);
    virtual SdkInt GetRenderInfo(BaseShader* sh);
    virtual BaseShader* BumpSource(BaseShader* sh);
    virtual void* SubsurfaceData(BaseShader* sh);
    virtual void* BranchShaders(BaseShader* sh);
    virtual void BeginPreview(BaseShader* sh);
    virtual void EndPreview(BaseShader* sh);
    virtual Bool ThreadBound(BaseShader* sh);
#else
    virtual Bool AcceptsPreview(BaseShader* sh);
    virtual SdkInt GetRenderInfo(BaseShader* sh);
    virtual INITRENDERRESULT InitRender(BaseShader* sh, const InitRenderStruct& irs);
    virtual void FreeRender(BaseShader* sh);
    virtual Vector Output(BaseShader* sh, ChannelData* cd);
    virtual BaseShader* BumpSource(BaseShader* sh);
    virtual void* SubsurfaceData(BaseShader* sh);
    virtual void BeginPreview(BaseShader* sh);
    virtual void EndPreview(BaseShader* sh);
#endif
};

typedef NodeData* DataAllocator();

#if TX_SDK_R20
Bool RegisterShaderPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                          const String& description, Int32 disk_level);
#else
Bool RegisterShaderPlugin(LONG id, const String& name, LONG info, DataAllocator* allocator,
                          const String& description, LONG disk_level, void* emulation);
#endif

// ------------------------------------------------------------------ module hooks

// Written by the plug-in, called by plugin_main.
Bool PluginStart();
Bool PluginMessage(SdkInt id, void* data);
void PluginEnd();
