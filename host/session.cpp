#include "session.h"

#include <mutex>
#include <utility>

namespace shost {

bool start_session(const std::string& build, const LoadOptions& options, Session& s, std::string& error)
{
    s.shader.reset();
    s.description = nullptr;
    s.build = build;
    s.plugin = Plugin::load(build, options, error);
    return s.plugin && s.plugin->start(error);
}

const RegisteredShader* shader_type(const Context& c)
{
    return c.shaders.empty() ? nullptr : &c.shaders.begin()->second;
}

bool open_shader(Session& s, const std::vector<std::string>& settings, std::string& error)
{
    const Context& c = s.context();
    const RegisteredShader* type = shader_type(c);
    if (!type) {
        error = s.build + ": registered no shader";
        return false;
    }
    auto d = c.descriptions.find(type->description);
    if (d == c.descriptions.end()) {
        error = s.build + ": the shader's description '" + type->description + "' is not registered";
        return false;
    }
    s.description = &d->second;
    s.shader = s.plugin->create_shader(type->id, error);
    if (!s.shader)
        return false;
    for (const std::string& set : settings)
        if (!apply_setting(*s.description, s.shader->container(), set, error))
            return false;
    return true;
}

bool open_session(const std::string& build, const LoadOptions& options, const std::vector<std::string>& settings,
                  Session& s, std::string& error)
{
    return start_session(build, options, s, error) && open_shader(s, settings, error);
}

bool registered_types(const Context& c, std::vector<ShaderType>& types, std::string& why)
{
    types.clear();
    for (const auto& [id, reg] : c.shaders) {
        auto d = c.descriptions.find(reg.description);
        if (d == c.descriptions.end()) {
            why = "shader " + std::to_string(id) + " names description '" + reg.description +
                  "', which is not registered";
            return false;
        }
        types.push_back(ShaderType{id, &d->second});
    }
    if (types.empty()) {
        why = "the build registered no shader type";
        return false;
    }
    return true;
}

namespace {

std::string block_text(const BlockRecord& b)
{
    return std::to_string(b.size) + " bytes from " + (b.file.empty() ? "?" : b.file) + ":" + std::to_string(b.line);
}

}  // namespace

bool ledger_clean(Context& c, std::string& why)
{
    {
        std::lock_guard<std::mutex> lock(c.memory_mutex);
        if (!c.blocks.empty()) {
            why = std::to_string(c.blocks.size()) + " block(s) left alive after the end, the first of " +
                  block_text(c.blocks.begin()->second);
            return false;
        }
    }
    const Ledger l = ledger_of(c);
    if (l.bad_frees) {
        why = std::to_string(l.bad_frees) + " free(s) of blocks the host never handed out";
        return false;
    }
    const std::pair<size_t, const char*> live[] = {
        {l.gradients, "gradient(s)"}, {l.data, "variant(s)"}, {l.strings, "string(s)"}, {l.resources, "resource(s)"}};
    for (const auto& [n, what] : live)
        if (n) {
            why = std::to_string(n) + " " + what + " left alive after the end";
            return false;
        }
    return true;
}

bool end_session(Session& s, std::string& why)
{
    s.shader.reset();
    s.description = nullptr;
    while (s.plugin->starts() > 0) {
        const int32_t r = s.plugin->end();
        if (r != TX_ANSWER_OK) {
            why = "the end action answered " + std::to_string(r) + " with " + std::to_string(s.plugin->starts()) +
                  " start(s) to balance";
            return false;
        }
    }
    const bool ok = ledger_clean(s.context(), why);
    s.plugin.reset();
    return ok;
}

}  // namespace shost
