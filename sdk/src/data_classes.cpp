// The plug-in data classes' inherited behaviour, the C thunks through which
// the host reaches their virtual operations, and shader registration.
#include <new>

#include "ge_sdk.h"
#include "sdk_state.h"

// ------------------------------------------------------------------ inherited answers

#if TX_SDK_R20
BaseData::BaseData() : host_link_(nullptr) {}
#else
BaseData::BaseData() {}
#endif
BaseData::~BaseData() {}

Bool NodeData::Init(GeListNode*) { return true; }
void NodeData::Free(GeListNode*) {}
Bool NodeData::Read(GeListNode*, HyperFile*, SdkInt) { return true; }
Bool NodeData::Write(GeListNode*, HyperFile*) { return true; }
Bool NodeData::Message(GeListNode*, SdkInt, void*) { return true; }
Bool NodeData::CopyTo(NodeData*, GeListNode*, GeListNode*, SdkInt) { return true; }
void NodeData::DescribeHelp(GeListNode*, void*) {}
BaseDocument* NodeData::FindDocument(GeListNode*) { return nullptr; }
SdkInt NodeData::CountBranches(GeListNode*, void*, SdkInt) { return 0; }
Bool NodeData::IsKindOf(GeListNode*, SdkInt) { return false; }
Bool NodeData::IsDocumentBound(GeListNode*) { return false; }
Bool NodeData::BuildDescription(GeListNode*, void*) { return true; }
Bool NodeData::ReadParameter(GeListNode*, SdkInt, void*) { return true; }
Bool NodeData::WriteParameter(GeListNode*, SdkInt, const void*) { return true; }
Bool NodeData::ParameterLocked(GeListNode*, SdkInt) { return false; }
Bool NodeData::MapDescriptionIds(GeListNode*, void*) { return false; }

Bool ShaderData::AcceptsPreview(BaseShader*) { return true; }
SdkInt ShaderData::GetRenderInfo(BaseShader*) { return 0; }
#if TX_SDK_R20
INITRENDERRESULT ShaderData::InitRender(BaseShader*, const InitRenderStruct&) { return INITRENDERRESULT::OK; }
#else
INITRENDERRESULT ShaderData::InitRender(BaseShader*, const InitRenderStruct&) { return INITRENDERRESULT_OK; }
#endif
void ShaderData::FreeRender(BaseShader*) {}
Vector ShaderData::Output(BaseShader*, ChannelData*) { return Vector(); }
BaseShader* ShaderData::BumpSource(BaseShader*) { return nullptr; }
void* ShaderData::SubsurfaceData(BaseShader*) { return nullptr; }
void ShaderData::BeginPreview(BaseShader*) {}
void ShaderData::EndPreview(BaseShader*) {}
#if TX_SDK_R20
void* ShaderData::BranchShaders(BaseShader*) { return nullptr; }
Bool ShaderData::ThreadBound(BaseShader*) { return false; }
#endif

// ------------------------------------------------------------------ thunks

namespace {

// Every thunk recovers the object the same way: the host passes back the
// pointer that alloc answered, which is the object's NodeData part.
inline NodeData* node_data(void* self) { return static_cast<NodeData*>(self); }
// The static_cast down from NodeData is valid only when the allocator that made the object built a
// ShaderData, so every shader thunk relies on the class having been registered through
// RegisterShaderPlugin with a shader allocator.
inline ShaderData* shader_data(void* self) { return static_cast<ShaderData*>(node_data(self)); }
inline GeListNode* list_node(tx_node* n) { return reinterpret_cast<GeListNode*>(n); }
inline BaseShader* shader_node(tx_node* n) { return reinterpret_cast<BaseShader*>(n); }
// The host's slots answer int32_t, so a Bool or a pointer reaches it as 1 or 0; pointers are
// passed through static_cast<const void*> to pick the second overload.
inline int32_t answer(Bool b) { return b ? 1 : 0; }
inline int32_t answer(const void* p) { return p ? 1 : 0; }

// Any thunk, whether a named function or a captureless lambda already converted to
// tx_inherited_op, goes into a class record as the one generic tx_slot type.
template <class F>
tx_slot slot(F f)
{
    return reinterpret_cast<tx_slot>(f);
}

// Slot 0 of every class is Init, the only node operation kept apart from the table below.
int32_t init_thunk(void* self, tx_node* node) noexcept { return answer(node_data(self)->Init(list_node(node))); }

// These fill slots 1 to TX_NODE_SLOTS-1 in the order NodeData declares its virtuals after Init
// (Free, Read, Write, Message, ...). The host passes only self and node, so every further argument
// goes in as null or zero, and an operation that returns void answers 0.
const tx_inherited_op node_inherited[TX_NODE_SLOTS - 1] = {
    [](void* s, tx_node* n) noexcept -> int32_t { node_data(s)->Free(list_node(n)); return 0; },
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->Read(list_node(n), nullptr, 0)); },
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->Write(list_node(n), nullptr)); },
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->Message(list_node(n), 0, nullptr)); },
    [](void* s, tx_node* n) noexcept -> int32_t {
        return answer(node_data(s)->CopyTo(nullptr, list_node(n), nullptr, 0));
    },
    [](void* s, tx_node* n) noexcept -> int32_t { node_data(s)->DescribeHelp(list_node(n), nullptr); return 0; },
    [](void* s, tx_node* n) noexcept -> int32_t {
        return answer(static_cast<const void*>(node_data(s)->FindDocument(list_node(n))));
    },
    [](void* s, tx_node* n) noexcept -> int32_t {
        // CountBranches is the one node operation whose answer is passed through as a number
        // rather than folded to 1 or 0.
        return static_cast<int32_t>(node_data(s)->CountBranches(list_node(n), nullptr, 0));
    },
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->IsKindOf(list_node(n), 0)); },
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->IsDocumentBound(list_node(n))); },
    [](void* s, tx_node* n) noexcept -> int32_t {
        return answer(node_data(s)->BuildDescription(list_node(n), nullptr));
    },
    [](void* s, tx_node* n) noexcept -> int32_t {
        return answer(node_data(s)->ReadParameter(list_node(n), 0, nullptr));
    },
    [](void* s, tx_node* n) noexcept -> int32_t {
        return answer(node_data(s)->WriteParameter(list_node(n), 0, nullptr));
    },
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->ParameterLocked(list_node(n), 0)); },
    [](void* s, tx_node* n) noexcept -> int32_t {
        return answer(node_data(s)->MapDescriptionIds(list_node(n), nullptr));
    },
};

// The result is the generation's INITRENDERRESULT as an integer: 0 for OK, -100 for out of memory,
// -101 for a missing asset. The host's record is reinterpreted as the empty InitRenderStruct, so
// the reference carries only the host's address.
int32_t init_render_thunk(void* self, tx_node* node, const tx_init_render* irs) noexcept
{
    return static_cast<int32_t>(
        shader_data(self)->InitRender(shader_node(node), *reinterpret_cast<const InitRenderStruct*>(irs)));
}

void free_render_thunk(void* self, tx_node* node) noexcept { shader_data(self)->FreeRender(shader_node(node)); }

void output_thunk(void* self, tx_node* node, const tx_channel_data* cd, tx_vector* out) noexcept
{
    // The record is the host's; Output reads it and never changes it.  The
    // colour is made in *out itself (a Vector has tx_vector's layout), so
    // the result is not copied on its way back.
    static_assert(sizeof(Vector) == sizeof(tx_vector), "Vector and tx_vector differ");
    new (out) Vector(shader_data(self)->Output(shader_node(node),
                                               reinterpret_cast<ChannelData*>(const_cast<tx_channel_data*>(cd))));
}

int32_t accepts_preview(void* s, tx_node* n) noexcept { return answer(shader_data(s)->AcceptsPreview(shader_node(n))); }
int32_t render_info(void* s, tx_node* n) noexcept
{
    return static_cast<int32_t>(shader_data(s)->GetRenderInfo(shader_node(n)));
}
// Only whether a bump source exists reaches the host, as 1 or 0; the pointer itself is not handed
// back.
int32_t bump_source(void* s, tx_node* n) noexcept
{
    return answer(static_cast<const void*>(shader_data(s)->BumpSource(shader_node(n))));
}
int32_t subsurface(void* s, tx_node* n) noexcept { return answer(shader_data(s)->SubsurfaceData(shader_node(n))); }
int32_t begin_preview(void* s, tx_node* n) noexcept { shader_data(s)->BeginPreview(shader_node(n)); return 0; }
int32_t end_preview(void* s, tx_node* n) noexcept { shader_data(s)->EndPreview(shader_node(n)); return 0; }
#if TX_SDK_R20
int32_t branch_shaders(void* s, tx_node* n) noexcept { return answer(shader_data(s)->BranchShaders(shader_node(n))); }
int32_t thread_bound(void* s, tx_node* n) noexcept { return answer(shader_data(s)->ThreadBound(shader_node(n))); }
#endif

void destroy_thunk(void* self) noexcept
{
    // ~BaseData is virtual, so the plug-in class's own destructor runs although the object is
    // reached through its base.
    BaseData* object = node_data(self);
#if TX_SDK_R20
    // The destructor runs in place; the block goes back with Free, the
    // counterpart of AllocClear.
    object->~BaseData();
    Free(object);
#else
    delete object;  // BaseData's operator delete returns the block to the host
#endif
}

// One class record per registration, each with an allocator thunk of its own.
constexpr int kMaxClasses = 8;
// Index i of g_allocators and g_classes belongs to the same registration; entries stay in use
// until reset_shader_classes sets the count back.
DataAllocator* g_allocators[kMaxClasses];
tx_shader_class g_classes[kMaxClasses];
int g_class_count = 0;

// The host's alloc takes no argument, so each index needs its own instantiation to know which
// allocator to call. The NodeData part is answered as void*, the pointer the host later passes
// back as self and that node_data casts again.
template <int N>
void* alloc_thunk() noexcept
{
    return static_cast<NodeData*>(g_allocators[N]());
}

// The table expands to &alloc_thunk<0> through &alloc_thunk<7>, one per index; the index list must
// hold kMaxClasses entries for Allocs::table[i] to exist for every i that make_class hands out.
template <int... N>
struct AllocTable {
    static constexpr void* (*table[sizeof...(N)])() = {&alloc_thunk<N>...};
};
using Allocs = AllocTable<0, 1, 2, 3, 4, 5, 6, 7>;

const tx_shader_class* make_class(DataAllocator* allocator)
{
    // A null allocator, or all 8 records taken, answers null, and register_shader then answers
    // false.
    if (!allocator || g_class_count == kMaxClasses)
        return nullptr;
    // For example, the third registration after a reset gets i = 2, so its alloc is
    // alloc_thunk<2>, which calls g_allocators[2].
    const int i = g_class_count++;
    g_allocators[i] = allocator;
    tx_shader_class& c = g_classes[i];
    // Zeroing the whole record first leaves every shader slot past shader_slot_count null.
    c = tx_shader_class{};
    c.size = sizeof(tx_shader_class);
#if TX_SDK_R20
    c.generation = TX_VERSION_R20;
#else
    c.generation = TX_VERSION_R13;
#endif
    c.alloc = Allocs::table[i];
    c.destroy = destroy_thunk;
    c.node_slots[0] = slot(init_thunk);
    // node_inherited starts at slot 1, hence the k - 1.
    for (int k = 1; k < TX_NODE_SLOTS; ++k)
        c.node_slots[k] = slot(node_inherited[k - 1]);
#if TX_SDK_R20
    // The R20 order follows R20's ShaderData declaration: InitRender comes second and
    // GetRenderInfo fifth, and BranchShaders and ThreadBound are added, 11 slots in all.
    const tx_slot shader[TX_SHADER_SLOTS_R20] = {
        slot(accepts_preview), slot(init_render_thunk), slot(free_render_thunk), slot(output_thunk),
        slot(render_info),     slot(bump_source),       slot(subsurface),        slot(branch_shaders),
        slot(begin_preview),   slot(end_preview),       slot(thread_bound)};
#else
    // The R13 order follows R13's ShaderData declaration, with GetRenderInfo second and InitRender
    // third, 9 slots in all.
    const tx_slot shader[TX_SHADER_SLOTS_R13] = {slot(accepts_preview), slot(render_info),     slot(init_render_thunk),
                                                 slot(free_render_thunk), slot(output_thunk),   slot(bump_source),
                                                 slot(subsurface),      slot(begin_preview),   slot(end_preview)};
#endif
    // The count comes from the array in use, 11 under R20 and 9 under R13.
    c.shader_slot_count = static_cast<int32_t>(sizeof shader / sizeof shader[0]);
    for (int k = 0; k < c.shader_slot_count; ++k)
        c.shader_slots[k] = shader[k];
    return &c;
}

Bool register_shader(SdkInt id, const String& name, SdkInt info, DataAllocator* allocator, const String& description,
                     SdkInt disk_level, int32_t api_version)
{
    const tx_host_table* t = sdk::host();
    // The description is registered first; without it there is no shader type.
    if (description.length() != 0 &&
        !t->register_description(t->context, sdk::state().resource, description.handle()))
        return false;
    const tx_shader_class* cls = make_class(allocator);
    if (!cls)
        return false;
    // Any nonzero answer from the host counts as success.
    return t->register_shader(t->context, id, name.handle(), info, cls, description.handle(), disk_level,
                              api_version) != 0;
}

}  // namespace

void sdk::reset_shader_classes()
{
    // Setting the count back makes the next registration reuse index 0; make_class overwrites that
    // index's allocator and record before the host sees them.
    g_class_count = 0;
}

#if TX_SDK_R20
Bool RegisterShaderPlugin(Int32 id, const String& name, Int32 info, DataAllocator* allocator,
                          const String& description, Int32 disk_level)
{
    return register_shader(id, name, info, allocator, description, disk_level, TX_VERSION_R20);
}
#else
Bool RegisterShaderPlugin(LONG id, const String& name, LONG info, DataAllocator* allocator,
                          const String& description, LONG disk_level, void* emulation)
{
    (void)emulation;
    // R13's Bool is a 32-bit integer, so the answer is given as TRUE or FALSE. The emulation
    // argument is never read.
    return register_shader(id, name, info, allocator, description, disk_level, TX_VERSION_R13) ? TRUE : FALSE;
}
#endif

#if TX_SDK_R20
#include "framework.h"
// This file is one of the units of the build's framework module.
TX_FRAMEWORK_UNIT("data_classes.cpp");
#endif
