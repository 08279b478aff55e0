/*
 * framework_abi.h - the framework module declaration of an R20 build, as a
 * host reads it.
 *
 * An R20 build exports one data record, g_privateBinary (tx_fw_binary).  It
 * heads the chain of the build's module records; each module lists its
 * units, each unit its references to framework declarations, and each module
 * the ids of the frameworks it depends on.  The build fills every record
 * during its static initialisation and frees none; the records stay valid
 * until the build is unloaded.  R13 builds export no g_privateBinary.
 *
 * Plain C, fixed-width types and pointers only.  A host checks magic,
 * version and size before it reads further than the first three fields.
 */
#ifndef TINTAXIS_FRAMEWORK_ABI_H
#define TINTAXIS_FRAMEWORK_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TX_FW_BINARY_SYMBOL "g_privateBinary"
#define TX_FW_MAGIC UINT32_C(0x57465854) /* "TXFW" in memory order on little-endian machines */
#define TX_FW_VERSION 1

/* ---------------------------------------------------------------- ids */

/*
 * A framework id: an 8-bit zero-terminated text and its id value.
 * Value: bits 0..42 the low 43 bits of the text's hash, bit 43 set when the
 * framework owns the text (it then releases it when the id is cleared),
 * bits 44..63 the text's length in bytes.  The hash starts at 0 and takes
 * each byte c, read as unsigned, as h = h * 31 + c modulo 2^64.  The empty
 * text has the value 0.
 */
typedef struct tx_fw_id {
    const char* text;
    uint64_t value;
} tx_fw_id;

#define TX_FW_ID_HASH_MASK ((UINT64_C(1) << 43) - 1)
#define TX_FW_ID_OWNED (UINT64_C(1) << 43)
#define TX_FW_ID_LENGTH_SHIFT 44

/* The value of an id of this text that the framework does not own. */
static inline uint64_t tx_fw_id_value(const char* text)
{
    uint64_t h = 0;
    uint64_t n = 0;
    for (const unsigned char* c = (const unsigned char*)text; *c; ++c) {
        h = h * 31u + *c;
        ++n;
    }
    return (n << TX_FW_ID_LENGTH_SHIFT) | (h & TX_FW_ID_HASH_MASK);
}

/* ---------------------------------------------------------------- records */

/* Entity kinds; 0 is a record not registered yet. */
#define TX_FW_KIND_UNIT 1
#define TX_FW_KIND_MODULE 2
#define TX_FW_KIND_HEADER_REFERENCE 3
#define TX_FW_KIND_DECLARATION 4

/* Entity flags. */
#define TX_FW_FLAG_NONE 0u
#define TX_FW_FLAG_REGISTRATION_UNIT 256u

/*
 * The head of every framework record.  What the links mean by kind:
 *   unit:             name = file name, owner = its module,
 *                     next = next unit of the module, first = its first header reference
 *   module:           name = module id, owner = its defining unit,
 *                     next = next module of the binary, first = its first unit
 *   header reference: name = path of the header, owner = its unit,
 *                     next = next reference of the unit, first = null
 *   declaration:      name = declaration id, the links null
 */
typedef struct tx_fw_entity {
    uint32_t kind;
    uint32_t flags;
    const char* name;
    struct tx_fw_entity* owner;
    struct tx_fw_entity* next;
    struct tx_fw_entity* first;
} tx_fw_entity;

struct tx_fw_binary;

/* A module.  The registration fills base and binary; the two dependency
 * fields are the declaration's own: the address of the first id, then the
 * number of ids. */
typedef struct tx_fw_module {
    tx_fw_entity base;
    struct tx_fw_binary* binary;
    const tx_fw_id* dependencies;
    uint64_t dependency_count;
} tx_fw_module;

/* One entry of a unit's list of references to framework declarations. */
typedef struct tx_fw_header_reference {
    tx_fw_entity base;
    const tx_fw_entity* declaration;
    uint8_t mode; /* 0: a plain reference */
} tx_fw_header_reference;

/* ---------------------------------------------------------------- trace */

/* What the framework records, in order, as the registrations run. */
#define TX_FW_EVENT_UNIT 1             /* record: the unit */
#define TX_FW_EVENT_MODULE 3           /* record: the module */
#define TX_FW_EVENT_HEADER_REFERENCE 4 /* record: the reference */
#define TX_FW_EVENT_STOP 5             /* record: the failed condition's text */
#define TX_FW_EVENT_RELEASE 6          /* record: the released text */

typedef struct tx_fw_event {
    uint32_t op;
    uint32_t flags; /* the entity's flags for a unit or module, 0 otherwise */
    const void* record;
} tx_fw_event;

#define TX_FW_EVENT_CAPACITY 32

/*
 * The unload of a dependency list, ids from the last to the first.  A host
 * that wants to see it points tx_fw_binary.unload_log at a log of its own
 * (count 0) before it unloads the build; the build then appends one entry
 * per id it visits, up to TX_FW_UNLOAD_CAPACITY.
 */
#define TX_FW_UNLOAD_PASSED_OVER 0u /* text and value were both zero */
#define TX_FW_UNLOAD_CLEARED 1u
#define TX_FW_UNLOAD_RELEASED 2u    /* cleared after the owned text was released */
#define TX_FW_UNLOAD_CAPACITY 16

typedef struct tx_fw_unload_entry {
    uint32_t index;
    uint32_t action;
    uint64_t value; /* the id's value before the unload */
} tx_fw_unload_entry;

typedef struct tx_fw_unload_log {
    uint32_t count;
    tx_fw_unload_entry entries[TX_FW_UNLOAD_CAPACITY];
} tx_fw_unload_log;

/* ---------------------------------------------------------------- binary */

/*
 * The exported record.  The fields up to size identify it and lead to the
 * build's modules; a host reads them first and refuses a record whose
 * version is not TX_FW_VERSION or whose size is below sizeof(tx_fw_binary)
 * of that version.  The build writes the record only during its static
 * initialisation and its unload; a host reads it on one thread while the
 * build is loaded and writes nothing but unload_log.
 *
 * The fields from stop_count on are the framework stand-in's diagnostics:
 * what its registrations recorded, its failed assertions and the unload of
 * the dependency list.  They must live in this record.  The framework that
 * records them is compiled into the build, not into the host, and this is
 * the build's one exported data object: a second export would have the
 * build export more than a host must find (plugin_main and g_privateBinary),
 * and plugin_main cannot hand them over, since the registrations run during
 * the build's static initialisation, before a host may call plugin_main,
 * and the unload step after the last call to it.  A host that has no use
 * for them need read no field after size.
 */
typedef struct tx_fw_binary {
    uint64_t one;                /* 1 */
    tx_fw_module* modules;       /* head of the chain of the build's modules */
    void (*initializer)(void);   /* an initialiser entry; a build leaves it null */
    uint32_t magic;              /* TX_FW_MAGIC */
    uint32_t version;            /* TX_FW_VERSION */
    uint32_t size;               /* sizeof(tx_fw_binary) */

    /* The framework stand-in's diagnostics. */
    uint32_t stop_count;         /* failed framework assertions */
    const char* last_stop;       /* the last failed condition's text, or null */
    tx_fw_unload_log* unload_log; /* the host's; null unless it set one */
    uint32_t event_count;        /* events recorded; those past the capacity are dropped */
    uint32_t reserved;
    tx_fw_event events[TX_FW_EVENT_CAPACITY];
} tx_fw_binary;

#ifdef __cplusplus
}
#endif

#endif
