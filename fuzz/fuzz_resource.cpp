// The resource parser over arbitrary text.  The first byte picks the format
// (even: description, odd: string table); the rest is one file's text.
//
// Properties: no crash; a refusal names the file and leaves the output as it
// was; an accepted file, written back in the documented format, parses to
// the same content.
#include <map>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "resource.h"

using namespace shost;

namespace {

bool same(const std::vector<Description>& a, const std::vector<Description>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].params.size() != b[i].params.size())
            return false;
        for (size_t k = 0; k < a[i].params.size(); ++k) {
            const ParamDecl& x = a[i].params[k];
            const ParamDecl& y = b[i].params[k];
            if (x.id != y.id || x.name != y.name || x.type != y.type || x.values != y.values)
                return false;
        }
    }
    return true;
}

std::string write_descriptions(const std::vector<Description>& ds)
{
    std::string out;
    for (const Description& d : ds) {
        out += "description " + d.name + "\n";
        for (const ParamDecl& p : d.params) {
            out += "param " + std::to_string(p.id) + " " + p.name + " " + param_type_name(p.type);
            for (const auto& [label, v] : p.values)
                out += " " + label + "=" + std::to_string(v);
            out += "\n";
        }
        out += "end\n";
    }
    return out;
}

std::string write_strings(const std::map<int32_t, std::string>& strings)
{
    std::string out;
    for (const auto& [id, text] : strings) {
        out += std::to_string(id) + " \"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        out += "\"\n";
    }
    return out;
}

void check_descriptions(const std::string& text)
{
    const Description sentinel{"kept", {}};
    std::vector<Description> out{sentinel};
    std::string error;
    if (!parse_description(text, "f.desc", out, error)) {
        TXFUZZ_CHECK(error.rfind("f.desc:", 0) == 0, "refusal without the file name: " + error);
        TXFUZZ_CHECK(out.size() == 1 && out[0].name == "kept", "a refusal changed the output");
        return;
    }
    out.erase(out.begin());  // the accepted descriptions are appended after what was there
    const std::string again = write_descriptions(out);
    std::vector<Description> reread;
    TXFUZZ_CHECK(parse_description(again, "again.desc", reread, error), "its own rewrite refused: " + error);
    TXFUZZ_CHECK(same(out, reread), "rewrite reads back differently:\n" + again);
}

void check_strings(const std::string& text)
{
    std::map<int32_t, std::string> out{{-7, "kept"}};
    std::string error;
    if (!parse_string_table(text, "f.str", out, error)) {
        TXFUZZ_CHECK(error.rfind("f.str:", 0) == 0, "refusal without the file name: " + error);
        TXFUZZ_CHECK(out.size() == 1 && out.at(-7) == "kept", "a refusal changed the output");
        return;
    }
    // An accepted table is merged into the output; id -7 may have been replaced.
    std::map<int32_t, std::string> fresh;
    TXFUZZ_CHECK(parse_string_table(text, "f.str", fresh, error), "accepted once, refused the second time");
    for (const auto& [id, s] : fresh)
        TXFUZZ_CHECK(out.at(id) == s, "merged value differs for id " + std::to_string(id));
    const std::string again = write_strings(fresh);
    std::map<int32_t, std::string> reread;
    TXFUZZ_CHECK(parse_string_table(again, "again.str", reread, error), "its own rewrite refused: " + error);
    TXFUZZ_CHECK(reread == fresh, "rewrite reads back differently:\n" + again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        check_strings(text);
    else
        check_descriptions(text);
    return 0;
}
