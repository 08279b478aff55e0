// The plug-in data classes' inherited behaviour, the class record through
// which the host reaches their virtual operations, and shader registration.
#include "thunks.h"

// ------------------------------------------------------------------ inherited answers

BaseData::~BaseData() {}

Bool NodeData::Init(GeListNode*) { return true; }
void NodeData::Free(GeListNode*) {}
Bool NodeData::Read(GeListNode*, HyperFile*, int32_t) { return true; }
Bool NodeData::Write(GeListNode*, HyperFile*) { return true; }
Bool NodeData::Message(GeListNode*, int32_t, void*) { return true; }
Bool NodeData::CopyTo(NodeData*, GeListNode*, GeListNode*, int32_t) { return true; }
void NodeData::DescribeHelp(GeListNode*, void*) {}
BaseDocument* NodeData::FindDocument(GeListNode*) { return nullptr; }
int32_t NodeData::CountBranches(GeListNode*, void*, int32_t) { return 0; }
Bool NodeData::IsKindOf(GeListNode*, int32_t) { return false; }
Bool NodeData::IsDocumentBound(GeListNode*) { return false; }
Bool NodeData::BuildDescription(GeListNode*, void*) { return true; }
Bool NodeData::ReadParameter(GeListNode*, int32_t, void*) { return true; }
Bool NodeData::WriteParameter(GeListNode*, int32_t, const void*) { return true; }
Bool NodeData::ParameterLocked(GeListNode*, int32_t) { return false; }
Bool NodeData::MapDescriptionIds(GeListNode*, void*) { return false; }

Bool ShaderData::AcceptsPreview(BaseShader*) { return true; }
int32_t ShaderData::GetRenderInfo(BaseShader*) { return 0; }
INITRENDERRESULT ShaderData::InitRender(BaseShader*, const InitRenderStruct&) { return RENDER_READY; }
void ShaderData::FreeRender(BaseShader*) {}
Vector ShaderData::Output(BaseShader*, ChannelData*) { return Vector(); }
BaseShader* ShaderData::BumpSource(BaseShader*) { return nullptr; }
void* ShaderData::SubsurfaceData(BaseShader*) { return nullptr; }
void ShaderData::BeginPreview(BaseShader*) {}
void ShaderData::EndPreview(BaseShader*) {}

// ------------------------------------------------------------------ node thunks

namespace {

using namespace sdk::thunk;

const tx_node_ops kNodeOps = {
    [](void* s, tx_node* n) noexcept -> int32_t { return answer(node_data(s)->Init(list_node(n))); },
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

void destroy_thunk(void* self) noexcept { sdk::destroy(node_data(self)); }

// One class record per accepted registration, each with an allocator thunk
// of its own.  A record and its allocator stay as they are until the end
// that balances the last start (the host may create objects through the
// thunk until then); a record the host refused is given back at once.
constexpr int kMaxClasses = 8;
DataAllocator* g_allocators[kMaxClasses];
tx_shader_class g_classes[kMaxClasses];
int g_class_count = 0;

template <int N>
void* alloc_thunk() noexcept
{
    return static_cast<NodeData*>(g_allocators[N]());
}

template <int... N>
struct AllocTable {
    static constexpr void* (*table[sizeof...(N)])() = {&alloc_thunk<N>...};
};
using Allocs = AllocTable<0, 1, 2, 3, 4, 5, 6, 7>;

// Fills the next free record; null when none is left.
const tx_shader_class* make_class(DataAllocator* allocator)
{
    if (g_class_count == kMaxClasses)
        return nullptr;
    const int i = g_class_count++;
    g_allocators[i] = allocator;
    tx_shader_class& c = g_classes[i];
    c = tx_shader_class{};
    c.size = sizeof(tx_shader_class);
    c.generation = sdk::kInterfaceVersion;
    c.alloc = Allocs::table[i];
    c.destroy = destroy_thunk;
    c.node = kNodeOps;
    sdk::fill_shader_ops(c);
    return &c;
}

}  // namespace

void sdk::reset_shader_classes()
{
    g_class_count = 0;
}

Bool sdk::register_shader(int32_t id, const String& name, int32_t info, DataAllocator* allocator,
                          const String& description, int32_t disk_level)
{
    const tx_host_table* t = host();
    // Without an allocator or a free record there is nothing to register,
    // and the description is left alone.
    if (!allocator || g_class_count == kMaxClasses)
        return false;
    // The description is registered first; without it there is no shader type.
    if (description.length() != 0 && !t->register_description(t->context, state().resource, description.handle()))
        return false;
    const tx_shader_class* cls = make_class(allocator);
    if (t->register_shader(t->context, id, name.handle(), info, cls, description.handle(), disk_level,
                           kInterfaceVersion) != 0)
        return true;
    --g_class_count;  // refused: the host keeps nothing of the record
    return false;
}
