/*
 * plugin_abi.h - the one contract between a host and a tintaxis build.
 *
 * Plain C, fixed-width types and pointers only, so that a host and a build
 * made by different compilers still meet.  A build exports one function,
 * plugin_main; everything else it reaches through the function table that
 * the host hands it on the first system-start action.
 *
 * Threads: unless a field says otherwise, the host calls a build on one
 * thread at a time, and a build calls the table on the thread the host
 * called it on.  Only the per-sample path (the output slot of a shader
 * class, tx_host_table.turbulence and tx_gradient_library.calc_pixel) runs
 * on many threads at once; those three take no locks and allocate nothing.
 *
 * Ownership: every handle type below is opaque and owned by the host unless
 * the comment of the function that returns it says that the caller frees it.
 */
#ifndef TINTAXIS_PLUGIN_ABI_H
#define TINTAXIS_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Interface generations: the value in the first 32-bit field of the table. */
#define TX_VERSION_R13 13000
#define TX_VERSION_R20 20017

/* ---------------------------------------------------------------- entry */

/*
 * int32_t plugin_main(int32_t action, void* p1, void* p2, void* p3)
 *
 * TX_ACTION_SYSTEM_START: p1 = const tx_host_table*, p2 = const char* path of
 *   the build's file (UTF-8, zero-terminated).  Answers TX_ANSWER_OK, or
 *   TX_ANSWER_REFUSED when the table is missing, too old or too small, or no
 *   path is passed.  May be nested: every start is balanced by one end.
 * TX_ACTION_INIT: answers the plug-in's start hook (1 true, 0 false).
 * TX_ACTION_MESSAGE: p1 = message id cast through intptr_t, p2 = its data.
 *   Answers 1 when the plug-in handled it, -1 otherwise.
 * TX_ACTION_END: balances one system start.  The one that balances the last
 *   start runs the plug-in's end hook and releases what the build loaded.
 *   Answers 1.
 * TX_ACTION_QUERY: answers TX_QUERY_ANSWER.
 * Any other action answers -1.
 */
#define TX_ACTION_SYSTEM_START 1
#define TX_ACTION_INIT 2
#define TX_ACTION_END 3
#define TX_ACTION_QUERY 4
#define TX_ACTION_MESSAGE 6

#define TX_ANSWER_OK 1
#define TX_ANSWER_UNKNOWN (-1)
#define TX_ANSWER_REFUSED (-3)
#define TX_QUERY_ANSWER 5

/* The host's system start-up message, sent with TX_ACTION_MESSAGE. */
#define TX_MSG_START_UP 1

#define TX_ENTRY_NAME "plugin_main"
typedef int32_t (*tx_plugin_main_fn)(int32_t action, void* p1, void* p2, void* p3);

/* ---------------------------------------------------------------- values */

typedef struct tx_vector {
    double x, y, z;
} tx_vector;

/* Knot of a colour gradient.  The R20 generation adds interpolation. */
typedef struct tx_knot13 {
    tx_vector col;
    double brightness;
    double pos;
    double bias;
    int32_t index;
} tx_knot13;

typedef struct tx_knot20 {
    tx_vector col;
    double brightness;
    double pos;
    double bias;
    int32_t index;
    int32_t interpolation; /* 0 step, 1 linear, 2 smooth (default) */
} tx_knot20;

/* Custom data type of a gradient value in a parameter container. */
#define TX_CUSTOMDATATYPE_GRADIENT 1000481
/* Library id under which the host serves tx_gradient_library. */
#define TX_LIBRARY_GRADIENT 1000481

/* Render-init record: handed to a shader's init-render slot and passed on,
 * unread, to every gradient preparation of that pass. */
typedef struct tx_init_render {
    uint32_t size;
    int32_t thread_count;
    double time;
    int32_t width;
    int32_t height;
} tx_init_render;

/* The renderer's volume record; a shader reads only p. */
typedef struct tx_volume_data {
    tx_vector p; /* world-space surface point */
    tx_vector n; /* surface normal */
} tx_volume_data;

/* Per-sample record handed to the output slot. */
typedef struct tx_channel_data {
    tx_vector p;                /* texture-space point */
    tx_vector n;                /* normal */
    tx_vector d;                /* texture-space footprint */
    double t;                   /* scene time in seconds */
    int32_t texflag;
    const tx_volume_data* vd;   /* may be null */
    double off;
    double scale;
} tx_channel_data;

/* INITRENDERRESULT values. */
#define TX_INITRENDER_OK 0
#define TX_INITRENDER_OUTOFMEMORY (-100)
#define TX_INITRENDER_ASSETMISSING (-101)

/* ---------------------------------------------------------------- handles */

typedef struct tx_host_context tx_host_context;
typedef struct tx_node tx_node;
typedef struct tx_container tx_container;
typedef struct tx_gradient tx_gradient;
typedef struct tx_data tx_data;
typedef struct tx_string tx_string;
typedef struct tx_resource tx_resource;

/* ---------------------------------------------------------------- shader class */

/*
 * A build registers a shader type with one of these.  The slots are C thunks
 * into the shader object's virtual operations, in the order of its virtual
 * table: the sixteen of the node class, then those of the shader class
 * (nine in R13, eleven in R20).  A slot is stored as tx_slot and must be cast
 * to its own type before it is called:
 *   node_slots[0]                 tx_init_op
 *   other node and shader slots   tx_inherited_op, except
 *   R13 shader slots 2, 3, 4      init render, free render, output
 *   R20 shader slots 1, 2, 3      init render, free render, output
 * An inherited slot answers 0 or 1; for an operation without a result the
 * answer is 0 and means nothing.
 *
 * alloc:   creates a shader object; null when memory is short.
 * destroy: destroys an object that alloc made and returns its block.
 * All slots run on the host's main thread, except output, which runs on any
 * number of render threads at once between init render and free render.
 */
typedef void (*tx_slot)(void);
typedef int32_t (*tx_inherited_op)(void* self, tx_node* node);
typedef int32_t (*tx_init_op)(void* self, tx_node* node);
typedef int32_t (*tx_init_render_op)(void* self, tx_node* node, const tx_init_render* irs);
typedef void (*tx_free_render_op)(void* self, tx_node* node);
typedef void (*tx_output_op)(void* self, tx_node* node, const tx_channel_data* cd, tx_vector* out);

#define TX_NODE_SLOTS 16
#define TX_SHADER_SLOTS_R13 9
#define TX_SHADER_SLOTS_R20 11
#define TX_SHADER_SLOTS_MAX 11

#define TX_R13_SLOT_INIT_RENDER 2
#define TX_R13_SLOT_FREE_RENDER 3
#define TX_R13_SLOT_OUTPUT 4
#define TX_R20_SLOT_INIT_RENDER 1
#define TX_R20_SLOT_FREE_RENDER 2
#define TX_R20_SLOT_OUTPUT 3

typedef struct tx_shader_class {
    uint32_t size;          /* sizeof(tx_shader_class) */
    int32_t generation;     /* TX_VERSION_R13 or TX_VERSION_R20 */
    void* (*alloc)(void);
    void (*destroy)(void* self);
    tx_slot node_slots[TX_NODE_SLOTS];
    int32_t shader_slot_count;
    tx_slot shader_slots[TX_SHADER_SLOTS_MAX];
} tx_shader_class;

/* ---------------------------------------------------------------- gradients */

/* Served by tx_host_table.get_library(TX_LIBRARY_GRADIENT).  A host may have
 * no gradient library, and a library that lacks an entry the build calls
 * counts as none; the SDK then answers -1 for a knot insertion and failure
 * for a preparation. */
typedef struct tx_gradient_library {
    uint32_t size;
    int32_t version;
    /* Appends a knot (R13 or R20 form); answers its index. */
    int32_t (*insert_knot13)(tx_host_context* ctx, tx_gradient* g, const tx_knot13* knot);
    int32_t (*insert_knot20)(tx_host_context* ctx, tx_gradient* g, const tx_knot20* knot);
    /* Builds what sampling needs; 1 on success, 0 on failure. */
    int32_t (*init_render)(tx_host_context* ctx, tx_gradient* g, const tx_init_render* irs);
    /* Releases it; also after a failed preparation. */
    void (*free_render)(tx_host_context* ctx, tx_gradient* g);
    /* Colour at a position.  Any thread, no lock, no allocation. */
    void (*calc_pixel)(tx_host_context* ctx, const tx_gradient* g, double pos, tx_vector* out);
} tx_gradient_library;

/* ---------------------------------------------------------------- host table */

/*
 * The host's function table.  version is the first 32-bit field and size
 * the second; a build reads no field past size.  Every function takes the
 * table's context first.  A host may leave null the fields marked for the
 * other generation (R13 or R20): a build needs only those of its own.
 */
typedef struct tx_host_table {
    int32_t version;
    uint32_t size;
    tx_host_context* context;

    /* The folder the host started from (zero-terminated, host-owned; R20). */
    const char* (*startup_folder)(tx_host_context* ctx);
    /* A host library by id, or null when the host has none of that id or
     * none at least min_size bytes long. */
    const void* (*get_library)(tx_host_context* ctx, int32_t id, uint32_t min_size);

    /* Memory with the source location of the allocating statement.  alloc's
     * (R13) block holds undefined bytes; alloc_clear's (R20) is zero.  Both answer
     * null when memory is short.  free accepts null. */
    void* (*alloc)(tx_host_context* ctx, size_t size, const char* file, int32_t line);
    void* (*alloc_clear)(tx_host_context* ctx, size_t size, const char* file, int32_t line);
    void (*free)(tx_host_context* ctx, void* block);

    /* Strings.  string_new (R13) copies count bytes of text (-1: up to its
     * terminator) in the given encoding (0: 8-bit); the caller frees it
     * with string_free (R13).
     * string_const (R20) answers a cached constant string that is never
     * freed. */
    tx_string* (*string_new)(tx_host_context* ctx, const char* text, int32_t count, int32_t encoding);
    void (*string_free)(tx_host_context* ctx, tx_string* s);
    const tx_string* (*string_const)(tx_host_context* ctx, const char* text, int32_t length);

    /* The plug-in's resource (string table and descriptions) from a folder:
     * R13 hands the plug-in's folder, R20 its resource folder.  Null on
     * failure; the caller frees it with resource_free. */
    tx_resource* (*resource_load)(tx_host_context* ctx, const char* folder);
    void (*resource_free)(tx_host_context* ctx, tx_resource* res);
    /* String id of the resource, or the host's default string when res is
     * null or lacks the id.  Host-owned. */
    const tx_string* (*load_string)(tx_host_context* ctx, const tx_resource* res, int32_t id);

    /* Registration: 1 on success, 0 when refused.  register_shader reads
     * the class record and the strings only during the call: the host keeps
     * a copy of the record and of the texts, so the build may free or reuse
     * them as soon as the call returns.  What the record points to (the
     * allocator, the destroy entry and every slot) is the build's code and
     * must stay callable until the build is unloaded. */
    int32_t (*register_description)(tx_host_context* ctx, const tx_resource* res, const tx_string* name);
    int32_t (*register_shader)(tx_host_context* ctx, int32_t id, const tx_string* name, int32_t info,
                               const tx_shader_class* cls, const tx_string* description,
                               int32_t disk_level, int32_t api_version);

    /* Nodes and their parameter containers. */
    tx_container* (*node_container)(tx_host_context* ctx, tx_node* node);
    void (*bc_set_real)(tx_host_context* ctx, tx_container* bc, int32_t id, double value);
    void (*bc_set_long)(tx_host_context* ctx, tx_container* bc, int32_t id, int32_t value);
    void (*bc_set_bool)(tx_host_context* ctx, tx_container* bc, int32_t id, int32_t value);
    void (*bc_set_vector)(tx_host_context* ctx, tx_container* bc, int32_t id, const tx_vector* value);
    void (*bc_set_data)(tx_host_context* ctx, tx_container* bc, int32_t id, const tx_data* value);
    double (*bc_get_real)(tx_host_context* ctx, const tx_container* bc, int32_t id, double fallback);
    int32_t (*bc_get_long)(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t fallback);
    int32_t (*bc_get_bool)(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t fallback);
    void (*bc_get_vector)(tx_host_context* ctx, const tx_container* bc, int32_t id, const tx_vector* fallback,
                          tx_vector* out);
    /* The container's own value of that custom data type, or null. */
    void* (*bc_get_custom)(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t type);

    /* Variants: a copy of a custom data value; the caller frees it. */
    tx_data* (*data_new_custom)(tx_host_context* ctx, int32_t type, const void* value);
    void (*data_free)(tx_host_context* ctx, tx_data* d);

    /* Gradient values.  gradient_free accepts null. */
    tx_gradient* (*gradient_alloc)(tx_host_context* ctx);
    void (*gradient_free)(tx_host_context* ctx, tx_gradient* g);

    /* Fractal noise in [0, 1] at a point and time.  Any thread, no lock, no
     * allocation. */
    double (*turbulence)(tx_host_context* ctx, const tx_vector* p, double t, double octaves, int32_t absolute);
} tx_host_table;

#ifdef __cplusplus
}
#endif

#endif
