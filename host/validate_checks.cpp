/*
 * Holds the thread limit for validation renders in a file-local global and builds the ordered list
 * of named checks. The list is the fixed checks, then one param-edges check for each distinct
 * parameter name across all registered shader types in description order, then parallel-output,
 * the only entry marked as needing threads, and ledger-after-end last. To find the names it opens
 * the build once and releases the plugin before returning; if that open fails, the list simply has
 * no param-edges entries.
 */
#include "validate_checks.h"

#include <algorithm>

#include "validate_support.h"

namespace shost {

namespace {
// Zero, the initial value, means no limit; it is a plain global read and written without locking.
unsigned g_thread_limit = 0;
}

void set_validation_threads(unsigned limit) { g_thread_limit = limit; }
unsigned validation_threads() { return g_thread_limit; }

bool check_loads(const std::string& build, std::string& why)
{
    validation::Started s;
    if (!validation::open(build, s, why))
        return false;
    return end_session(s, why);
}

std::vector<ValidationCheck> validation_checks(const std::string& build)
{
    using namespace validation;
    std::vector<ValidationCheck> checks = {
        {"load-unload", check_load_unload},
        {"start-end-nested", check_start_end_nested},
        {"entry-actions", check_entry_actions},
        {"shader-objects", check_shader_objects},
        {"render-repeated", check_render_repeated},
        {"init-render-twice", check_init_render_twice},
        {"free-render-twice", check_free_render_twice},
        {"free-render-before-init", check_free_render_before_init},
        {"free-render-forgets-gradients", check_free_render_forgets_gradients},
        {"output-outside-render", check_output_outside_render},
        {"output-null-gradient", check_output_null_gradient},
        {"output-per-sample", check_output_per_sample},
        {"init-render-failures", check_init_render_failures},
        {"out-of-memory", check_out_of_memory},
        {"param-types", check_param_types},
        {"module-declaration", check_module_declaration},
    };
    // One check per declared parameter, in the order of the descriptions.
    Started s;
    std::string why;
    std::vector<std::string> params;
    if (open(build, s, why))
        for (const ShaderType& t : s.types)
            for (const ParamDecl& p : t.desc->params)
                if (std::find(params.begin(), params.end(), p.name) == params.end())
                    params.push_back(p.name);
    s.plugin.reset();
    for (const std::string& name : params)
        checks.push_back({"param-edges " + name, [name](const std::string& b, std::string& w) {
                              return check_param_edges(b, name, w);
                          }});
    checks.push_back({"parallel-output", check_parallel_output, true});
    checks.push_back({"ledger-after-end", check_ledger_after_end});
    return checks;
}

}  // namespace shost
