// One way to open a session on a build, for shaderhost, the validator, the
// tests, the fuzzers and the benchmarks: load the file, start it (system
// start, message 1, init), find what it registered and make a shader of
// it on a new node; and one way to end it that balances every start and
// checks that the build left nothing behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "params.h"
#include "plugin.h"

namespace shost {

// A registered shader type with the description it registered.
struct ShaderType {
    int32_t id = 0;
    const Description* desc = nullptr;
};

// A started build, and a shader of its type once open_shader made one.
// Members go in reverse order, so the shader goes before the build.
struct Session {
    std::string build;  // as it was named, for messages
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Shader> shader;
    const Description* description = nullptr;  // the shader's

    Context& context() { return plugin->context(); }
};

// Loads the build and starts it.  False with a message naming the build on
// any failure; then the session holds what was loaded, if anything.
bool start_session(const std::string& build, const LoadOptions& options, Session& s, std::string& error);

// The build's shader type: the one it registered, the first by id when it
// registered several.  Null when it registered none.
const RegisteredShader* shader_type(const Context& c);

// A new shader of the build's type, after its Init, on a new node, with
// the settings ("NAME=VALUE") applied to its container.
bool open_shader(Session& s, const std::vector<std::string>& settings, std::string& error);

// start_session and open_shader.
bool open_session(const std::string& build, const LoadOptions& options, const std::vector<std::string>& settings,
                  Session& s, std::string& error);

// Every shader type the build registered, each with its description.
// False when there is none or one names a description that is not
// registered.
bool registered_types(const Context& c, std::vector<ShaderType>& types, std::string& why);

// Destroys the session's shader, balances every start, checks that nothing
// the build made through the host is alive, and unloads the build.  Any
// other shader of the build must be gone already.
bool end_session(Session& s, std::string& why);

// Nothing that the build made through the host is alive, and it freed
// nothing that the host did not hand out.
bool ledger_clean(Context& c, std::string& why);

}  // namespace shost
