// The C thunks through which the host reaches a plug-in object's virtual
// operations (plugin_abi.h, tx_shader_class).  Every thunk recovers the
// object the same way: the host passes back the pointer that alloc
// answered, which is the object's NodeData part.  Each generation's source
// puts the shader thunks into its own order.
#pragma once

#include <new>

#include "sdk_state.h"

namespace sdk::thunk {

inline NodeData* node_data(void* self) { return static_cast<NodeData*>(self); }
inline ShaderData* shader_data(void* self) { return static_cast<ShaderData*>(node_data(self)); }
inline GeListNode* list_node(tx_node* n) { return reinterpret_cast<GeListNode*>(n); }
inline BaseShader* shader_node(tx_node* n) { return reinterpret_cast<BaseShader*>(n); }
inline int32_t answer(Bool b) { return b ? 1 : 0; }
inline int32_t answer(const void* p) { return p ? 1 : 0; }

// ------------------------------------------------------------------ shader operations of both generations

inline int32_t init_render(void* self, tx_node* node, const tx_init_render* irs) noexcept
{
    return static_cast<int32_t>(
        shader_data(self)->InitRender(shader_node(node), *reinterpret_cast<const InitRenderStruct*>(irs)));
}

inline void free_render(void* self, tx_node* node) noexcept { shader_data(self)->FreeRender(shader_node(node)); }

inline void output(void* self, tx_node* node, const tx_channel_data* cd, tx_vector* out) noexcept
{
    // The record is the host's; Output reads it and never changes it.  The
    // colour is made in *out itself (a Vector has tx_vector's layout), so
    // the result is not copied on its way back.
    static_assert(sizeof(Vector) == sizeof(tx_vector), "Vector and tx_vector differ");
    new (out) Vector(shader_data(self)->Output(shader_node(node),
                                               reinterpret_cast<ChannelData*>(const_cast<tx_channel_data*>(cd))));
}

inline int32_t accepts_preview(void* s, tx_node* n) noexcept
{
    return answer(shader_data(s)->AcceptsPreview(shader_node(n)));
}
inline int32_t render_info(void* s, tx_node* n) noexcept
{
    return static_cast<int32_t>(shader_data(s)->GetRenderInfo(shader_node(n)));
}
inline int32_t bump_source(void* s, tx_node* n) noexcept
{
    return answer(static_cast<const void*>(shader_data(s)->BumpSource(shader_node(n))));
}
inline int32_t subsurface_data(void* s, tx_node* n) noexcept
{
    return answer(shader_data(s)->SubsurfaceData(shader_node(n)));
}
inline int32_t begin_preview(void* s, tx_node* n) noexcept
{
    shader_data(s)->BeginPreview(shader_node(n));
    return 0;
}
inline int32_t end_preview(void* s, tx_node* n) noexcept
{
    shader_data(s)->EndPreview(shader_node(n));
    return 0;
}

}  // namespace sdk::thunk
