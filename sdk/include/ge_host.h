// The part of the SDK that both interface generations share and on which
// each generation's own declarations build: the access to the host's table,
// the host strings, the host objects and the node data classes.  Included by
// a generation's ge_generation.h once it has named its scalar types (LONG,
// Bool, ...); plug-in code includes ge_sdk.h instead.  Integers that both
// generations pass are written int32_t here, the type that LONG (R13) and
// Int32 (R20) both name.
#pragma once

#include <atomic>

#include "ge_math.h"

// ------------------------------------------------------------------ access

namespace sdk {
// The table of the current start and its context; set by the entry, read
// inline by every call (the context is kept apart so that a call loads it
// in one step).
extern const tx_host_table* g_host_table;
extern tx_host_context* g_host_context;
inline const tx_host_table* host() { return g_host_table; }
inline tx_host_context* ctx() { return g_host_context; }

// The gradient library is looked up by id on first use after each start and
// kept here (null until then); a host without one is asked again next time.
// Sampling threads may race on the look-up, which is harmless: they all store
// the same pointer.
extern std::atomic<const tx_gradient_library*> g_gradient_library;
// The look-up, out of line: null when the host has no complete library.
const tx_gradient_library* look_up_gradient_library();
inline const tx_gradient_library* gradient_library()
{
    const tx_gradient_library* lib = g_gradient_library.load(std::memory_order_acquire);
    return lib ? lib : look_up_gradient_library();
}

// A host string.  One that a generation makes from a C string (R13) owns the
// host's copy and frees it; one that GeLoadString or the host's constant
// string cache answers only refers to a string that stays the host's.  Each
// generation's String derives from this.
class HostString {
public:
    ~HostString();
    HostString(HostString&& other) noexcept : handle_(other.handle_), owned_(other.owned_), length_(other.length_)
    {
        other.owned_ = nullptr;
    }
    HostString(const HostString&) = delete;
    HostString& operator=(const HostString&) = delete;
    HostString& operator=(HostString&&) = delete;

    const tx_string* handle() const { return handle_; }
    // Length in bytes when known, -1 otherwise.
    int32_t length() const { return length_; }

protected:
    // Refers to a string that stays the host's.
    HostString(const tx_string* handle, int32_t length) : handle_(handle), owned_(nullptr), length_(length) {}
    // Owns the host's string and frees it.
    HostString(tx_string* owned, int32_t length) : handle_(owned), owned_(owned), length_(length) {}

private:
    const tx_string* handle_;
    tx_string* owned_;
    int32_t length_;
};

// Base of a container's operations: the object's address is the host's
// container handle.
class ContainerHandle {
protected:
    tx_container* bc() { return reinterpret_cast<tx_container*>(this); }
    const tx_container* bc() const { return reinterpret_cast<const tx_container*>(this); }
};
}  // namespace sdk

// ------------------------------------------------------------------ host objects

class BaseContainer;
class CustomDataType {};
class InitRenderStruct {};
class HyperFile;
class BaseDocument;

class GeListNode {};
class BaseList2D : public GeListNode {
public:
    BaseContainer* GetDataInstance();
};
class BaseShader : public BaseList2D {};

class GeData {
public:
    GeData(int32_t type, const CustomDataType& value);
    ~GeData();
    GeData(const GeData&) = delete;
    GeData& operator=(const GeData&) = delete;
    const tx_data* handle() const { return handle_; }

private:
    tx_data* handle_;
};

// ------------------------------------------------------------------ data classes

// Base of every plug-in data class.  The host reaches the virtual operations
// through the thunks of the registered shader class, in the order declared.
class BaseData {
public:
    BaseData();
    virtual ~BaseData();

private:
    void* host_link_;  // the host's; plug-in code never touches it
};

class NodeData : public BaseData {
public:
    virtual Bool Init(GeListNode* node);
    virtual void Free(GeListNode* node);
    virtual Bool Read(GeListNode* node, HyperFile* file, int32_t level);
    virtual Bool Write(GeListNode* node, HyperFile* file);
    virtual Bool Message(GeListNode* node, int32_t type, void* data);
    virtual Bool CopyTo(NodeData* dest, GeListNode* source, GeListNode* target, int32_t flags);
    virtual void DescribeHelp(GeListNode* node, void* text);
    virtual BaseDocument* FindDocument(GeListNode* node);
    virtual int32_t CountBranches(GeListNode* node, void* info, int32_t max);
    virtual Bool IsKindOf(GeListNode* node, int32_t type);
    virtual Bool IsDocumentBound(GeListNode* node);
    virtual Bool BuildDescription(GeListNode* node, void* description);
    virtual Bool ReadParameter(GeListNode* node, int32_t id, void* value);
    virtual Bool WriteParameter(GeListNode* node, int32_t id, const void* value);
    virtual Bool ParameterLocked(GeListNode* node, int32_t id);
    virtual Bool MapDescriptionIds(GeListNode* node, void* ids);
};

typedef NodeData* DataAllocator();
