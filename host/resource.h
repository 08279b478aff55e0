// The plug-in's resource as the host reads it: string tables and parameter
// descriptions, from the folders strings/ and description/ of a resource
// folder.  The formats are documented in res/ beside the files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace shost {

enum class ParamType { Gradient, Vector, Long, Bool, Real };

const char* param_type_name(ParamType t);

struct ParamDecl {
    int32_t id = 0;
    std::string name;
    ParamType type = ParamType::Real;
    std::vector<std::pair<std::string, int32_t>> values;  // named values of a long
};

struct Description {
    std::string name;
    std::vector<ParamDecl> params;
    const ParamDecl* find(const std::string& param_name) const;
};

struct Resource {
    std::string folder;
    std::map<int32_t, std::string> strings;
    std::map<std::string, Description> descriptions;
};

// A decimal 32-bit integer and nothing else.
bool parse_int32(const std::string& s, int32_t& out);

// Parsers of one file's text.  On malformed input they answer false with
// "FILE:LINE: what was expected" in error and leave out untouched.
bool parse_description(const std::string& text, const std::string& file, std::vector<Description>& out,
                       std::string& error);
bool parse_string_table(const std::string& text, const std::string& file, std::map<int32_t, std::string>& out,
                        std::string& error);

// Reads every *.desc of folder/description and every *.str of folder/strings.
bool load_resource(const std::string& folder, Resource& out, std::string& error);

}  // namespace shost
