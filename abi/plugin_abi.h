/*
 * plugin_abi.h - the one contract between a host and a tintaxis build.
 *
 * Plain C, fixed-width types and pointers only, so that a host and a build
 * made by different compilers still meet.  A build exports one function,
 * plugin_main; everything else it reaches through the function table that
 * the host hands it on the first system-start action.
 *
 * Threads: unless a note says otherwise, the host calls a build on one
 * thread at a time (its main thread), and a build calls the table on the
 * thread the host called it on.  Only the per-sample path (a shader's
 * output operation, tx_host_table.turbulence and
 * tx_gradient_library.calc_pixel) runs on many threads at once; those three
 * take no locks and allocate nothing.
 *
 * Ownership: every handle type below is opaque and owned by the host unless
 * the note of the function that returns it says that the caller frees it.
 * Texts are 8-bit and zero-terminated unless a length is passed with them.
 * A pointer argument may be null only where its note says what null does.
 */
#ifndef TINTAXIS_PLUGIN_ABI_H
#define TINTAXIS_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header's records.  2: the shader class record names
 * its operations (version 1 held them as arrays of untyped slots). */
#define TX_ABI_VERSION 2

/* Interface generations: the value in the first 32-bit field of the table. */
#define TX_VERSION_R13 13000
#define TX_VERSION_R20 20017

/* ---------------------------------------------------------------- entry */

/*
 * int32_t plugin_main(int32_t action, void* p1, void* p2, void* p3)
 *
 * Main thread, one call at a time; p3 is never read.
 *
 * TX_ACTION_SYSTEM_START: p1 = const tx_host_table*, p2 = const char* path of
 *   the build's file (UTF-8, zero-terminated).  Answers TX_ANSWER_OK, or
 *   TX_ANSWER_REFUSED when the table is null, its version is below the
 *   build's generation, its size is below sizeof(tx_host_table), it lacks a
 *   function the generation requires (TX_HOST_REQUIRES_R13/_R20 below) or its
 *   context, or the path is null or empty.  May be nested: every accepted
 *   start is balanced by one end.  The first accepted start's table and
 *   context must stay valid until the end that balances it; the build copies
 *   the path and keeps nothing of a nested start.
 * TX_ACTION_INIT: answers the plug-in's start hook (1 true, 0 false); 0
 *   without an accepted start.
 * TX_ACTION_MESSAGE: p1 = message id cast through intptr_t, p2 = its data,
 *   which may be null and is the host's.  Answers 1 when the plug-in handled
 *   it, -1 otherwise and without an accepted start.
 * TX_ACTION_END: balances one system start.  The one that balances the last
 *   start runs the plug-in's end hook and releases what the build loaded
 *   (its resource and its copy of the path).  Answers 1, or -1 when there is
 *   no start to balance.
 * TX_ACTION_QUERY: answers TX_QUERY_ANSWER at any time, started or not: the
 *   fixed value by which a host tells this entry from another library's.
 * Any other action answers TX_ANSWER_UNKNOWN.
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

/* How a build marks what it exports. */
#if defined(_WIN32)
#define TX_EXPORT __declspec(dllexport)
#else
#define TX_EXPORT __attribute__((visibility("default")))
#endif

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

/* Render-init record: handed to a shader's init_render operation and passed
 * on, unread, to every gradient preparation of that pass. */
typedef struct tx_init_render {
    uint32_t size;              /* sizeof(tx_init_render) as the host made it */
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

/* Per-sample record handed to a shader's output operation. */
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
 * A build registers a shader type with one of these.  The operations are C
 * thunks into the shader object's virtual operations, in the order of its
 * virtual table: the sixteen of the node class (tx_node_ops), then those of
 * the shader class, nine in R13 (tx_shader_ops_r13) and eleven in R20
 * (tx_shader_ops_r20); generation says which member of the union is filled.
 *
 * Every operation takes the object that alloc answered (self, never null)
 * and the host's node that the object serves (never null); the thunks are
 * noexcept.  They run on the host's main thread, one at a time per object,
 * except output, which runs on any number of render threads at once between
 * an init_render that answered TX_INITRENDER_OK and the free_render that
 * follows it, while no other operation of the same object runs.
 *
 * An inherited operation (tx_inherited_op) is one that a plug-in class
 * usually leaves to its base.  It answers 1 for true and 0 for false; one
 * that answers a pointer answers 1 when it is not null; one that answers a
 * count answers the count; one without a result answers 0, which means
 * nothing.  The host passes no arguments beyond self and node: the base
 * behaviour is called with null or zero for the rest.
 */
typedef int32_t (*tx_inherited_op)(void* self, tx_node* node);
/* 1 when the node is initialised, 0 when not. */
typedef int32_t (*tx_init_op)(void* self, tx_node* node);
/* A TX_INITRENDER_ value.  irs is the host's and valid for the call only;
 * the object may hand it on to gradient preparations during the call. */
typedef int32_t (*tx_init_render_op)(void* self, tx_node* node, const tx_init_render* irs);
typedef void (*tx_free_render_op)(void* self, tx_node* node);
/* Writes the sample's colour to *out; cd and out are the caller's, valid for
 * the call only, and never null.  Takes no lock and allocates nothing. */
typedef void (*tx_output_op)(void* self, tx_node* node, const tx_channel_data* cd, tx_vector* out);

typedef struct tx_node_ops {
    tx_init_op init;                       /* a new node's initialisation */
    tx_inherited_op free;                  /* no result */
    tx_inherited_op read;                  /* true */
    tx_inherited_op write;                 /* true */
    tx_inherited_op message;               /* true */
    tx_inherited_op copy_to;               /* true */
    tx_inherited_op describe_help;         /* no result */
    tx_inherited_op find_document;         /* a pointer: 0 */
    tx_inherited_op count_branches;        /* a count: 0 */
    tx_inherited_op is_kind_of;            /* false */
    tx_inherited_op is_document_bound;     /* false */
    tx_inherited_op build_description;     /* true */
    tx_inherited_op read_parameter;        /* true */
    tx_inherited_op write_parameter;       /* true */
    tx_inherited_op parameter_locked;      /* false */
    tx_inherited_op map_description_ids;   /* false */
} tx_node_ops;

typedef struct tx_shader_ops_r13 {
    tx_inherited_op accepts_preview;       /* true */
    tx_inherited_op render_info;           /* a set of flags: 0 */
    tx_init_render_op init_render;
    tx_free_render_op free_render;
    tx_output_op output;
    tx_inherited_op bump_source;           /* a pointer: 0 */
    tx_inherited_op subsurface_data;       /* a pointer: 0 */
    tx_inherited_op begin_preview;         /* no result */
    tx_inherited_op end_preview;           /* no result */
} tx_shader_ops_r13;

typedef struct tx_shader_ops_r20 {
    tx_inherited_op accepts_preview;       /* true */
    tx_init_render_op init_render;
    tx_free_render_op free_render;
    tx_output_op output;
    tx_inherited_op render_info;           /* a set of flags: 0 */
    tx_inherited_op bump_source;           /* a pointer: 0 */
    tx_inherited_op subsurface_data;       /* a pointer: 0 */
    tx_inherited_op branch_shaders;        /* a pointer: 0 */
    tx_inherited_op begin_preview;         /* no result */
    tx_inherited_op end_preview;           /* no result */
    tx_inherited_op thread_bound;          /* false */
} tx_shader_ops_r20;

/* The members of each table, in order, for code that checks or walks them:
 * X(name) once per member. */
#define TX_NODE_OPS(X)                                                                                 \
    X(init) X(free) X(read) X(write) X(message) X(copy_to) X(describe_help) X(find_document)            \
    X(count_branches) X(is_kind_of) X(is_document_bound) X(build_description) X(read_parameter)       \
    X(write_parameter) X(parameter_locked) X(map_description_ids)
#define TX_SHADER_OPS_R13(X)                                                                           \
    X(accepts_preview) X(render_info) X(init_render) X(free_render) X(output) X(bump_source)          \
    X(subsurface_data) X(begin_preview) X(end_preview)
#define TX_SHADER_OPS_R20(X)                                                                           \
    X(accepts_preview) X(init_render) X(free_render) X(output) X(render_info) X(bump_source)          \
    X(subsurface_data) X(branch_shaders) X(begin_preview) X(end_preview) X(thread_bound)

/*
 * size: sizeof(tx_shader_class) of the header the build was made with.  A
 * host reads no field past it and refuses a record smaller than its own
 * header's (this header's size is the smallest any host accepts); a later
 * version of this header only appends fields, so a larger record is read as
 * far as the host knows it.
 *
 * The record belongs to the build.  The host reads it, and the strings
 * handed over with it, only during the register_shader call and keeps a copy
 * of what it needs, so the build may free or reuse the record as soon as the
 * call returns (the SDK keeps its records until the end action that balances
 * the last system start anyway).  The functions the record points to are the
 * build's code and must stay callable until the build is unloaded.
 */
typedef struct tx_shader_class {
    uint32_t size;
    int32_t generation;     /* TX_VERSION_R13 or TX_VERSION_R20: selects shader.r13 or shader.r20 */
    /* Creates a shader object and answers it, or null when memory is short.
     * Main thread; the host owns the object until it hands it to destroy. */
    void* (*alloc)(void);
    /* Destroys an object that alloc made and returns its block to the host's
     * memory.  Main thread, no other operation of the object running; self
     * is never null. */
    void (*destroy)(void* self);
    tx_node_ops node;
    union {
        tx_shader_ops_r13 r13;
        tx_shader_ops_r20 r20;
    } shader;
} tx_shader_class;

/* ---------------------------------------------------------------- gradients */

/*
 * Served by tx_host_table.get_library(TX_LIBRARY_GRADIENT).  A host may have
 * no gradient library, and a library that lacks an entry the build calls
 * counts as none; the SDK then answers -1 for a knot insertion and failure
 * for a preparation.  size is sizeof(tx_gradient_library) as the host made
 * it, version the library's own (1).  The library and its entries stay
 * valid as long as the table that served it.  g is never null; it is a
 * gradient from gradient_alloc or one that bc_get_custom answered.
 */
typedef struct tx_gradient_library {
    uint32_t size;
    int32_t version;
    /* Appends a copy of the knot (the R13 or the R20 form: each generation
     * calls its own); answers its index.  Main thread. */
    int32_t (*insert_knot13)(tx_host_context* ctx, tx_gradient* g, const tx_knot13* knot);
    int32_t (*insert_knot20)(tx_host_context* ctx, tx_gradient* g, const tx_knot20* knot);
    /* Builds what sampling needs; 1 on success, 0 on failure.  Main thread.
     * irs is passed through unread and may be null. */
    int32_t (*init_render)(tx_host_context* ctx, tx_gradient* g, const tx_init_render* irs);
    /* Releases it; also after a failed preparation.  Main thread. */
    void (*free_render)(tx_host_context* ctx, tx_gradient* g);
    /* Colour at a position into *out (the caller's, never null).  Any
     * thread, no lock, no allocation; only between a successful init_render
     * and the free_render that follows. */
    void (*calc_pixel)(tx_host_context* ctx, const tx_gradient* g, double pos, tx_vector* out);
} tx_gradient_library;

/* ---------------------------------------------------------------- host table */

/*
 * The host's function table.  version is the first 32-bit field: the
 * host's interface version (TX_VERSION_R13, TX_VERSION_R20 or a later one),
 * which a build reads before anything else and refuses when it is below its
 * own generation's.  size is the second.  size admits a table at least sizeof(tx_host_table) of this
 * header long: a build refuses a smaller one, and reads no field past
 * sizeof(tx_host_table) of its own header in a larger one, which a later
 * header may extend only at its end.  The table, its context and the
 * functions it points to are the host's and must stay valid until the end
 * action that balances the build's first accepted start.
 *
 * Every function takes the table's context (never null) first and is
 * called on the thread of the host's call into the build (plugin_main or a
 * shader operation) that led to it: the main thread, unless its note says
 * otherwise.  A host may leave null
 * the functions that neither list below names for its generation.
 */
typedef struct tx_host_table {
    int32_t version;
    uint32_t size;
    tx_host_context* context;

    /* R20: the folder the host started from, zero-terminated.  The host owns
     * the text; it stays valid and unchanged while the table does. */
    const char* (*startup_folder)(tx_host_context* ctx);
    /* A host library by id, or null when the host has none of that id or
     * none at least min_size bytes long.  The library is the host's and stays
     * valid while the table does.  Any thread. */
    const void* (*get_library)(tx_host_context* ctx, int32_t id, uint32_t min_size);

    /* Memory with the source location of the allocating statement: its
     * file (null: unknown; a host that keeps the text copies it) and line.
     * size may be 0.  alloc's (R13) block holds undefined bytes; alloc_clear's (R20)
     * is zero.  Both answer null when memory is short.  The caller owns the
     * block until it passes it to free; free accepts null and does nothing
     * with it. */
    void* (*alloc)(tx_host_context* ctx, size_t size, const char* file, int32_t line);
    void* (*alloc_clear)(tx_host_context* ctx, size_t size, const char* file, int32_t line);
    void (*free)(tx_host_context* ctx, void* block);

    /* Strings.  string_new (R13) copies count bytes of text, stopping early at
     * a terminator (count -1: up to the terminator), in the given encoding
     * (0: 8-bit); null text makes an empty string.  The caller owns the
     * string and frees it with string_free (R13), which accepts null.
     * string_const (R20) answers the host's cached constant string of length
     * bytes of text (-1: up to the terminator); it is never freed and stays
     * valid while the table does. */
    tx_string* (*string_new)(tx_host_context* ctx, const char* text, int32_t count, int32_t encoding);
    void (*string_free)(tx_host_context* ctx, tx_string* s);
    const tx_string* (*string_const)(tx_host_context* ctx, const char* text, int32_t length);

    /* The plug-in's resource (string table and descriptions) from a folder
     * (the host reads the text during the call only): R13 hands the
     * plug-in's folder, R20 its resource folder.  Null on failure; the
     * caller owns the resource and frees it with resource_free, which
     * accepts null. */
    tx_resource* (*resource_load)(tx_host_context* ctx, const char* folder);
    void (*resource_free)(tx_host_context* ctx, tx_resource* res);
    /* String id of the resource, or the host's default string when res is
     * null or lacks the id.  The string is the host's and stays valid until
     * the resource is freed (the default string: while the table does). */
    const tx_string* (*load_string)(tx_host_context* ctx, const tx_resource* res, int32_t id);

    /* Registration.  register_description registers the description named
     * name from res (null: none loaded, which the host refuses); 1 on
     * success, 0 when refused.  register_shader registers a shader type
     * under the plug-in id:
     *   name         the display name; the host copies its text.
     *   info         the shader's info flags; 0: none.
     *   cls          the class record, read only during the call (see
     *                tx_shader_class); never null.
     *   description  the name of a description registered before; the host
     *                copies its text.
     *   disk_level   the version of the shader's stored data; 0: the first.
     *   api_version  the interface version the build was made for
     *                (TX_VERSION_R13 or TX_VERSION_R20); a host refuses one
     *                that is not its table's version.
     * Answers 1 on success, 0 when refused; a refused record is not kept. */
    int32_t (*register_description)(tx_host_context* ctx, const tx_resource* res, const tx_string* name);
    int32_t (*register_shader)(tx_host_context* ctx, int32_t id, const tx_string* name, int32_t info,
                               const tx_shader_class* cls, const tx_string* description,
                               int32_t disk_level, int32_t api_version);

    /* Nodes and their parameter containers.  node_container answers the
     * node's container (null for a null node), the host's for the node's
     * life.  The setters store a copy of the value; a null container (or a
     * null value of bc_set_vector or bc_set_data) stores nothing.  The
     * getters answer the stored value, or the fallback when the id holds
     * none of that type or the container is null; bc_get_vector writes it to
     * *out (null: nothing written) and takes a null fallback as zero.
     * The getters run on any thread while no setter runs. */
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
    /* The container's own value of that custom data type (for
     * TX_CUSTOMDATATYPE_GRADIENT a tx_gradient), or null when it holds none
     * or the container is null.  The value stays the container's: it is
     * valid until the id is set again or the node goes, and the caller
     * neither frees nor keeps it past that. */
    void* (*bc_get_custom)(tx_host_context* ctx, const tx_container* bc, int32_t id, int32_t type);

    /* Variants: a copy of a custom data value (for TX_CUSTOMDATATYPE_GRADIENT
     * value is a tx_gradient; null value makes an empty variant).  The
     * caller owns the variant and frees it with data_free, which accepts
     * null. */
    tx_data* (*data_new_custom)(tx_host_context* ctx, int32_t type, const void* value);
    void (*data_free)(tx_host_context* ctx, tx_data* d);

    /* Gradient values: gradient_alloc answers an empty gradient the caller
     * owns, or null when memory is short; gradient_free frees it and accepts
     * null. */
    tx_gradient* (*gradient_alloc)(tx_host_context* ctx);
    void (*gradient_free)(tx_host_context* ctx, tx_gradient* g);

    /* Fractal noise in [0, 1] at a point (null: the origin) and time, over
     * octaves octaves; absolute non-zero folds each octave's value to its
     * magnitude.  Any thread, no lock, no allocation. */
    double (*turbulence)(tx_host_context* ctx, const tx_vector* p, double t, double octaves, int32_t absolute);
} tx_host_table;

/*
 * The functions of tx_host_table that a build of each generation calls, and
 * so requires: a build refuses a table in which one of them is null (and
 * one whose context is null).  X(name) once per field.
 */
#define TX_HOST_REQUIRES_COMMON(X)                                                                     \
    X(get_library) X(free) X(resource_load) X(resource_free) X(load_string) X(register_description)   \
    X(register_shader) X(node_container) X(bc_set_real) X(bc_set_long) X(bc_set_bool) X(bc_set_vector) \
    X(bc_set_data) X(bc_get_real) X(bc_get_long) X(bc_get_bool) X(bc_get_vector) X(bc_get_custom)     \
    X(data_new_custom) X(data_free) X(gradient_alloc) X(gradient_free) X(turbulence)
#define TX_HOST_REQUIRES_R13(X) TX_HOST_REQUIRES_COMMON(X) X(alloc) X(string_new) X(string_free)
#define TX_HOST_REQUIRES_R20(X) TX_HOST_REQUIRES_COMMON(X) X(startup_folder) X(alloc_clear) X(string_const)

#ifdef __cplusplus
}
#endif

#endif
