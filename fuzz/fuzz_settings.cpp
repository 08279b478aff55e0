// The parsing of --set NAME=VALUE against the shipped description.  The
// input is a list of settings, one a line, applied in order to a container
// that starts with a value of the right type under every declared parameter.
//
// Properties: no crash; a refused setting leaves the container unchanged and
// says why; an accepted one, read back through format_value and applied to
// a fresh container, gives the same value.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "params.h"

#ifndef TINTAXIS_DESC_FILE
#error "TINTAXIS_DESC_FILE must name res/description/tintaxis.desc"
#endif

using namespace shost;

namespace {

Description g_description;

// What a shader's Init leaves, in every type the description declares.
void fill_defaults(tx_container& bc)
{
    for (const ParamDecl& p : g_description.params) {
        switch (p.type) {
        case ParamType::Gradient: {
            tx_gradient g;
            g.knots = {Knot{{1, 1, 1}, 1, 0, 0.5, 0, 2}, Knot{{0, 0, 0}, 1, 1, 0.5, 1, 2}};
            bc.set_gradient(p.id, g);
            break;
        }
        case ParamType::Vector: bc.set_vector(p.id, tx_vector{1, 1, 1}); break;
        case ParamType::Long: bc.set_long(p.id, 0); break;
        case ParamType::Bool: bc.set_bool(p.id, true); break;
        case ParamType::Real: bc.set_real(p.id, 1.0); break;
        }
    }
}

std::vector<std::string> snapshot(const tx_container& bc)
{
    std::vector<std::string> out;
    for (const ParamDecl& p : g_description.params)
        out.push_back(format_value(p, bc));
    out.push_back(std::to_string(bc.values.size()));
    return out;
}

// format_value shows a named long as "N (NAME)"; the number is what reads back.
std::string readable(const ParamDecl& decl, const std::string& shown)
{
    if (decl.type != ParamType::Long)
        return shown;
    const size_t space = shown.find(' ');
    return space == std::string::npos ? shown : shown.substr(0, space);
}

void check_setting(tx_container& bc, const std::string& setting)
{
    const std::vector<std::string> before = snapshot(bc);
    std::string error;
    if (!apply_setting(g_description, bc, setting, error)) {
        TXFUZZ_CHECK(!error.empty(), "a refusal without a message for '" + setting + "'");
        TXFUZZ_CHECK(snapshot(bc) == before, "a refused setting changed the container: '" + setting + "'");
        return;
    }
    const std::string name = setting.substr(0, setting.find('='));
    const ParamDecl* decl = g_description.find(name);
    TXFUZZ_CHECK(decl != nullptr, "accepted an undeclared name: '" + setting + "'");
    TXFUZZ_CHECK(bc.values.size() == g_description.params.size(), "a setting added or removed an id");

    const std::string shown = format_value(*decl, bc);
    tx_container fresh;
    const std::string again = name + "=" + readable(*decl, shown);
    TXFUZZ_CHECK(apply_setting(g_description, fresh, again, error), "its own text refused: '" + again + "': " + error);
    TXFUZZ_CHECK(format_value(*decl, fresh) == shown, "'" + setting + "' reads back as '" + format_value(*decl, fresh) +
                                                          "', not '" + shown + "'");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::vector<Description> ds;
    std::string error, text;
    if (std::FILE* f = std::fopen(TINTAXIS_DESC_FILE, "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            text.append(buf, n);
        std::fclose(f);
    }
    if (!parse_description(text, TINTAXIS_DESC_FILE, ds, error) || ds.size() != 1 || ds[0].params.empty())
        txfuzz::fail("cannot read the description " TINTAXIS_DESC_FILE ": " + error);
    g_description = ds[0];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    tx_container bc;
    fill_defaults(bc);
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= input.size()) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        check_setting(bc, input.substr(start, end - start));
        start = end + 1;
    }
    return 0;
}
