// What the checks of `shaderhost validate` share: a started build with its
// shader types, the ledger compared before and after, sample records, and
// the shader's answers and parameters.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "params.h"
#include "session.h"

namespace shost::validation {

// A started build with every shader type it registered.
struct Started : Session {
    std::vector<ShaderType> types;
};

// Loads and starts the build and collects its shader types.
bool open(const std::string& build, Started& s, std::string& why, const LoadOptions& options = {});

// Opens the build, runs body on every registered shader type and ends the
// session.
bool per_type(const std::string& build, std::string& why,
              const std::function<bool(Started&, const ShaderType&, std::string&)>& body);

std::unique_ptr<Shader> make_shader(Started& s, const ShaderType& t, std::string& why);

// The same objects alive after as before; otherwise why says what the host
// holds, and when.
bool same_live(const Ledger& before, const Ledger& after, const std::string& when, std::string& why);

// ------------------------------------------------------------------ samples

struct Points {
    std::vector<tx_volume_data> volumes;
    std::vector<tx_channel_data> records;
    // Points the records to their volumes, once the vectors stop growing.
    void link(const std::vector<bool>& with_volume)
    {
        for (size_t i = 0; i < records.size(); ++i)
            records[i].vd = with_volume[i] ? &volumes[i] : nullptr;
    }
};

// n x n samples of the plane and of the sphere, as a render takes them.
Points grid_points(int n, double time);

inline const double kNaN = std::numeric_limits<double>::quiet_NaN();
inline const double kInf = std::numeric_limits<double>::infinity();
inline const double kDenorm = std::numeric_limits<double>::denorm_min();

// Edge values of a real, in every role: a coordinate, a time, a parameter.
const std::vector<double>& edge_reals();

// Sample records whose point, world point and time take edge values, with
// and without a volume record.
Points edge_points();

std::string vector_text(const tx_vector& v);

// Outside a prepared render the shader answers black and calls nothing of
// the host.
bool black_without_calls(Started& ses, Shader& s, const Points& pts, const std::string& when, std::string& why);

tx_init_render render_record(int32_t threads = 1, double time = 0.5);

// The threads a check's render uses (RenderSettings::threads): wanted (0:
// every core), or fewer under validate's --threads.
unsigned render_threads(unsigned wanted);

// The colours of a whole pass: InitRender, Output at every point, FreeRender.
bool pass_colours(Shader& s, const Points& pts, std::vector<tx_vector>& out, std::string& why);

bool same_colours(const std::vector<tx_vector>& a, const std::vector<tx_vector>& b, const Points& pts,
                  const std::string& what, std::string& why);

// ------------------------------------------------------------------ parameters

std::vector<const ParamDecl*> params_of(const Description& d, ParamType type);

// The answer a shader owes for its container: 0 when every declared
// gradient holds a gradient value, -100 when one is absent or of another type.
int32_t expected_answer(const Description& d, const tx_container& bc);

// No gradient parameter is still prepared after FreeRender.
bool released_after_free(const Description& d, const tx_container& bc, const std::string& when, std::string& why);

Knot knot(double pos, tx_vector col, double brightness = 1.0, double bias = 0.5, int32_t interpolation = 2);

// Every Real parameter but one set to 1, so that paths that a zero keeps
// closed (a strength, a count) are open while the other takes edge values.
void other_reals_one(const Description& d, tx_container& bc, int32_t except);

// ------------------------------------------------------------------ the checks, by area

// Loading, starting and ending; shader objects; the ledger after the end;
// the framework module.
bool check_load_unload(const std::string& build, std::string& why);
bool check_start_end_nested(const std::string& build, std::string& why);
bool check_entry_actions(const std::string& build, std::string& why);
bool check_shader_objects(const std::string& build, std::string& why);
bool check_ledger_after_end(const std::string& build, std::string& why);
bool check_module_declaration(const std::string& build, std::string& why);

// Render passes and Output.
bool check_render_repeated(const std::string& build, std::string& why);
bool check_init_render_twice(const std::string& build, std::string& why);
bool check_free_render_twice(const std::string& build, std::string& why);
bool check_free_render_before_init(const std::string& build, std::string& why);
bool check_free_render_forgets_gradients(const std::string& build, std::string& why);
bool check_output_outside_render(const std::string& build, std::string& why);
bool check_output_null_gradient(const std::string& build, std::string& why);
bool check_output_per_sample(const std::string& build, std::string& why);
bool check_parallel_output(const std::string& build, std::string& why);

// Failures, memory and parameter values.
bool check_init_render_failures(const std::string& build, std::string& why);
bool check_out_of_memory(const std::string& build, std::string& why);
bool check_param_types(const std::string& build, std::string& why);
bool check_param_edges(const std::string& build, const std::string& param, std::string& why);

}  // namespace shost::validation
