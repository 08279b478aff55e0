// The checks of loading, starting and ending a build, of its shader
// objects, of the ledger after the end, and of its framework module.
#include "validate_support.h"

#include <climits>

#include "modules.h"
#include "render.h"

namespace shost::validation {

// Runs 40 load-render-end cycles; in each, every registered type renders an 8x8 sphere on one
// thread, and the image hashes fold into one value per cycle in type order, which must equal the
// first cycle's, so each load has to behave like the first.
bool check_load_unload(const std::string& build, std::string& why)
{
    constexpr int kCycles = 40;
    uint64_t first_hash = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        Started s;
        if (!open(build, s, why)) {
            why = "cycle " + std::to_string(cycle + 1) + ": " + why;
            return false;
        }
        // Each type's image hash is xored in and then multiplied, so both the pixels and the order
        // of the types affect the result.
        uint64_t hash = 1469598103934665603ull;
        for (const ShaderType& t : s.types) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            RenderSettings settings;
            settings.width = 8;
            settings.height = 8;
            settings.threads = 1;
            settings.object = RenderObject::Sphere;
            Image img;
            if (!render(*shader, settings, img, why)) {
                why = "cycle " + std::to_string(cycle + 1) + ": " + why;
                return false;
            }
            hash = (hash ^ image_hash(img)) * 1099511628211ull;
        }
        if (!end_session(s, why)) {
            why = "cycle " + std::to_string(cycle + 1) + ": " + why;
            return false;
        }
        // The first cycle only records its value; every later cycle is compared with it.
        if (cycle == 0)
            first_hash = hash;
        else if (hash != first_hash) {
            why = "cycle " + std::to_string(cycle + 1) + " rendered other pixels than the first load";
            return false;
        }
    }
    return true;
}

// Starts the build twice, then checks that the first end leaves its resource in the ledger and
// rendering still works, that the second end leaves a clean ledger, and that a further end with no
// start open is not answered OK and leaves the ledger clean.
bool check_start_end_nested(const std::string& build, std::string& why)
{
    std::unique_ptr<Plugin> p = Plugin::load(build, LoadOptions{}, why);
    if (!p)
        return false;
    Context& c = p->context();
    if (const int32_t r = p->system_start(); r != TX_ANSWER_OK) {
        why = "the first start answered " + std::to_string(r);
        return false;
    }
    if (const int32_t r = p->system_start(); r != TX_ANSWER_OK) {
        why = "a nested start answered " + std::to_string(r);
        return false;
    }
    // Both starts come before a single start-up message and init, each of which must answer 1.
    if (p->message(TX_MSG_START_UP) != 1 || p->init() != 1) {
        why = "start-up message or init failed under a nested start: " + c.last_error;
        return false;
    }
    // Only the owning pointer moves, so c keeps referring to the same context.
    Started s;
    s.plugin = std::move(p);
    if (!registered_types(s.context(), s.types, why))
        return false;
    // Renders a 4x4 image of every type on one thread; on the first failure it prefixes why with
    // when and returns false.
    auto render_one = [&](const char* when) {
        for (const ShaderType& t : s.types) {
            auto shader = make_shader(s, t, why);
            RenderSettings settings;
            settings.width = 4;
            settings.height = 4;
            settings.threads = 1;
            Image img;
            if (!shader || !render(*shader, settings, img, why)) {
                why = std::string(when) + ": " + why;
                return false;
            }
        }
        return true;
    };
    if (!render_one("inside the nested start"))
        return false;
    if (const int32_t r = s.plugin->end(); r != TX_ANSWER_OK) {
        why = "the end of the nested start answered " + std::to_string(r);
        return false;
    }
    // The inner end must leave the resource count above zero; only the outer end may release it.
    if (ledger_of(c).resources == 0) {
        why = "the end of the nested start already released the build's resource";
        return false;
    }
    if (!render_one("after the nested end"))
        return false;
    if (const int32_t r = s.plugin->end(); r != TX_ANSWER_OK) {
        why = "the last end answered " + std::to_string(r);
        return false;
    }
    if (!ledger_clean(c, why)) {
        why = "after the last end: " + why;
        return false;
    }
    // One end too many is the host's mistake; the build must shrug it off.
    const int32_t extra = s.plugin->entry(TX_ACTION_END);
    // Any answer other than TX_ANSWER_OK passes; only OK counts as wrong.
    if (extra == TX_ANSWER_OK) {
        why = "an end without a start answered 1";
        return false;
    }
    if (!ledger_clean(c, why)) {
        why = "after an unbalanced end: " + why;
        return false;
    }
    return end_session(s, why);
}

// Offers the build unknown action codes and the query action before and after a start, and six
// malformed start requests that must each be refused; a normal start must then still succeed.
bool check_entry_actions(const std::string& build, std::string& why)
{
    // Tables the build is offered and must refuse; they outlive the build,
    // so that one kept by mistake does not dangle.
    auto bad_tables = std::make_unique<tx_host_table[]>(3);
    std::unique_ptr<Plugin> p = Plugin::load(build, LoadOptions{}, why);
    if (!p)
        return false;
    // A local copy, so the c_str pointers stored in refusals stay valid after p moves into s.
    const std::string path = p->path();
    // Zero, small codes, -1 and both int32 extremes; each must be answered TX_ANSWER_UNKNOWN.
    const int32_t unknown[] = {0, 5, 7, 99, -1, INT32_MAX, INT32_MIN};
    for (int32_t a : unknown)
        if (const int32_t r = p->entry(a); r != TX_ANSWER_UNKNOWN) {
            why = "unknown action " + std::to_string(a) + " before start answered " + std::to_string(r);
            return false;
        }
    if (const int32_t r = p->entry(TX_ACTION_QUERY); r != TX_QUERY_ANSWER) {
        why = "the query action answered " + std::to_string(r);
        return false;
    }
    // Out of order before any start: answered somehow, no crash.
    p->init();
    p->message(TX_MSG_START_UP);
    p->entry(TX_ACTION_END);

    // Each bad table copies the host's own table and breaks one field: version one lower, size
    // eight bytes smaller, or a null turbulence pointer.
    const tx_host_table& own = p->table();
    bad_tables[0] = own;
    bad_tables[0].version = own.version - 1;
    bad_tables[1] = own;
    bad_tables[1].size = own.size - 8;
    bad_tables[2] = own;
    bad_tables[2].turbulence = nullptr;
    struct Refusal {
        const char* what;
        const void* table;
        const char* path;
    };
    // The last two entries pass the host's own table, so only the missing or empty path is at
    // fault.
    const Refusal refusals[] = {{"no table", nullptr, path.c_str()},
                                {"an older interface version", &bad_tables[0], path.c_str()},
                                {"a table too small", &bad_tables[1], path.c_str()},
                                {"a table without turbulence", &bad_tables[2], path.c_str()},
                                {"no path", &own, nullptr},
                                {"an empty path", &own, ""}};
    for (const Refusal& r : refusals)
        if (const int32_t a = p->system_start_with(r.table, r.path); a != TX_ANSWER_REFUSED) {
            why = std::string("a start with ") + r.what + " answered " + std::to_string(a) + ", not refused";
            return false;
        }
    Started s;
    s.plugin = std::move(p);
    std::string error;
    // Uses the plugin's own start, which must still work after the six refused ones.
    if (!s.plugin->start(error)) {
        why = "after refused starts: " + error;
        return false;
    }
    if (!registered_types(s.context(), s.types, why))
        return false;
    // The same unknown codes and the query are repeated now that the build is started.
    for (int32_t a : unknown)
        if (const int32_t r = s.plugin->entry(a); r != TX_ANSWER_UNKNOWN) {
            why = "unknown action " + std::to_string(a) + " after start answered " + std::to_string(r);
            return false;
        }
    if (const int32_t r = s.plugin->entry(TX_ACTION_QUERY); r != TX_QUERY_ANSWER) {
        why = "the query action after start answered " + std::to_string(r);
        return false;
    }
    return end_session(s, why);
}

// For each type, creates 600 objects, every sixth one (indices 5, 11, ...) without Init, renders
// the initialised ones at every 97th index, destroys all in a mixed order and requires the
// ledger's live counts to match those taken before the first object.
bool check_shader_objects(const std::string& build, std::string& why)
{
    return per_type(build, why, [](Started& s, const ShaderType& t, std::string& why) {
        const Ledger before = ledger_of(s.context());
        std::vector<std::unique_ptr<Shader>> shaders;
        for (int i = 0; i < 600; ++i) {
            auto shader = i % 6 == 5 ? s.plugin->create_shader_without_init(t.id, why) : make_shader(s, t, why);
            if (!shader) {
                why = "object " + std::to_string(i + 1) + ": " + why;
                return false;
            }
            shaders.push_back(std::move(shader));
        }
        RenderSettings settings;
        settings.width = 4;
        settings.height = 4;
        settings.threads = render_threads(2);
        Image img;
        // Indices 0, 97, 194, 291, 388, 485 and 582 are visited; 485 % 6 is 5, so that
        // uninitialised object is skipped.
        for (size_t i = 0; i < shaders.size(); i += 97)
            if (i % 6 != 5 && !render(*shaders[i], settings, img, why)) {
                why = "object " + std::to_string(i + 1) + " among 600: " + why;
                return false;
            }
        // Evens first, then the odds from the back.
        for (size_t i = 0; i < shaders.size(); i += 2)
            shaders[i].reset();
        // Walks back from the end; the even slots are already empty, so this releases the odd ones
        // from last to first.
        for (size_t i = shaders.size(); i-- > 0;)
            shaders[i].reset();
        return same_live(before, ledger_of(s.context()), "after 600 objects were destroyed", why);
    });
}

// For each type, makes three objects, each rendered with a three-knot gradient on all gradient
// parameters and other_reals_one applied with id 0, then abandons them in three ways before
// end_session ends the session.
bool check_ledger_after_end(const std::string& build, std::string& why)
{
    Started s;
    if (!open(build, s, why))
        return false;
    for (const ShaderType& t : s.types) {
        std::vector<std::unique_ptr<Shader>> shaders;
        for (int i = 0; i < 3; ++i) {
            auto shader = make_shader(s, t, why);
            if (!shader)
                return false;
            tx_gradient g;
            g.knots = {knot(0.0, {0, 0, 1}), knot(0.4, {1, 0, 0}, 2.0, 0.3, 1), knot(1.0, {0, 1, 0})};
            for (const ParamDecl* p : params_of(*t.desc, ParamType::Gradient))
                shader->container().set_gradient(p->id, g);
            other_reals_one(*t.desc, shader->container(), 0);
            RenderSettings settings;
            settings.width = 8;
            settings.height = 8;
            settings.threads = render_threads(0);
            Image img;
            if (!render(*shader, settings, img, why))
                return false;
            // An object is kept only after a successful render, so all three exist when the loop
            // ends.
            shaders.push_back(std::move(shader));
        }
        // One object goes in the middle of a pass, one between passes, and
        // one loses its object before its node.
        shaders[0]->init_render(render_record());
        shaders[0].reset();
        shaders[1].reset();
        // destroy runs on the object while its owner still holds it; reset then deletes it.
        shaders[2]->destroy();
        shaders[2].reset();
    }
    return end_session(s, why);
}

namespace {

// The framework module that an R20 build declares: the module id, and the
// ids of the frameworks it depends on, in this order.
constexpr const char* kModuleId = "1029051";
// Compared in position order with the module's dependencies, both as text and as the value
// tx_fw_id_value computes from the text.
constexpr const char* kModuleDependencies[] = {
    "net.host.app.framework",    "net.host.mesh_misc.framework", "net.host.math.framework",
    "net.host.crypt.framework",  "net.host.python.framework",    "net.host.core.framework",
    "net.host.",
};

}  // namespace

// An R13 build passes only if it does not export the framework symbol; any other build must
// declare exactly one module, whose id and dependency list match kModuleId and kModuleDependencies
// exactly.
bool check_module_declaration(const std::string& build, std::string& why)
{
    Started s;
    if (!open(build, s, why))
        return false;
    if (s.plugin->generation() == Generation::R13) {
        if (s.plugin->symbol(TX_FW_BINARY_SYMBOL)) {
            why = "an R13 build declares no framework module, yet it exports " TX_FW_BINARY_SYMBOL;
            return false;
        }
        return end_session(s, why);
    }
    ModuleReport report;
    if (!read_module_declaration(*s.plugin, report, why))
        return false;
    if (report.modules.size() != 1) {
        why = "the build declares " + std::to_string(report.modules.size()) + " framework modules, not one";
        return false;
    }
    const ModuleInfo& m = report.modules.front();
    if (m.id != kModuleId) {
        why = "the module's id is \"" + m.id + "\", not \"" + kModuleId + "\"";
        return false;
    }
    constexpr size_t kCount = sizeof kModuleDependencies / sizeof kModuleDependencies[0];
    // Only the common prefix is compared here, so the message names the first differing entry; a
    // list that matches as far as it goes but is longer or shorter is caught by the count below,
    // e.g. eight entries with the first seven right yields "lists 8 dependencies, not 7".
    for (size_t i = 0; i < kCount && i < m.dependencies.size(); ++i) {
        const FrameworkId& d = m.dependencies[i];
        const std::string number = "dependency " + std::to_string(i + 1);
        if (d.text != kModuleDependencies[i]) {
            why = number + " is \"" + d.text + "\", not \"" + kModuleDependencies[i] + "\"";
            return false;
        }
        // The expected value is derived from the expected text, so a build with the right text but
        // a wrong stored value still fails.
        if (const uint64_t value = tx_fw_id_value(kModuleDependencies[i]); d.value != value) {
            why = number + " \"" + d.text + "\" has the id value " + hex_id(d.value) + ", not " + hex_id(value);
            return false;
        }
    }
    // Reached only when every compared entry matched.
    if (m.dependencies.size() != kCount) {
        why = "the module lists " + std::to_string(m.dependencies.size()) + " dependencies, not " +
              std::to_string(kCount);
        return false;
    }
    return end_session(s, why);
}

}  // namespace shost::validation
