/*
 * Turns a resource folder into a Resource. load_resource lists each *.str under strings/ and each
 * *.desc under description/ in sorted path order, reads them through read_file, and parses the
 * text with parse_string_table or parse_description. Both parsers go line by line and build their
 * result in locals, adding it to the caller's container only once the whole file has parsed. The
 * first error stops the load with a message naming file and line. parse_int32 is the single rule
 * for the numbers of both formats.
 */
#include "resource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "text.h"

namespace fs = std::filesystem;

namespace shost {

const char* param_type_name(ParamType t)
{
    switch (t) {
    case ParamType::Gradient: return "gradient";
    case ParamType::Vector: return "vector";
    case ParamType::Long: return "long";
    case ParamType::Bool: return "bool";
    case ParamType::Real: return "real";
    }
    return "?";
}

// Linear search by exact name. The parser keeps names unique within a description, so at most one
// parameter matches; the result is null when none does.
const ParamDecl* Description::find(const std::string& param_name) const
{
    for (const ParamDecl& p : params)
        if (p.name == param_name)
            return &p;
    return nullptr;
}

namespace {

// Files above 1 MiB (1048576 bytes) are refused before they are read.
constexpr size_t kMaxFileBytes = 1 << 20;

std::string where(const std::string& file, int line)
{
    return file + ":" + std::to_string(line) + ": ";
}

// Splits on any whitespace, so spaces, tabs and the trailing CR of a CRLF line all vanish.
std::vector<std::string> words(const std::string& line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// A letter or underscore first, then letters, digits or underscores: 'speed_2' passes, while
// '2speed' and an empty string do not.
bool is_identifier(const std::string& s)
{
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}


// Everything from the first '#' on is dropped, so a description line can hold no '#' inside a
// word.
std::string strip_comment(const std::string& line)
{
    const size_t hash = line.find('#');
    return hash == std::string::npos ? line : line.substr(0, hash);
}

bool parse_type(const std::string& s, ParamType& t)
{
    static const std::pair<const char*, ParamType> kTypes[] = {{"gradient", ParamType::Gradient},
                                                               {"vector", ParamType::Vector},
                                                               {"long", ParamType::Long},
                                                               {"bool", ParamType::Bool},
                                                               {"real", ParamType::Real}};
    for (const auto& [name, type] : kTypes)
        if (s == name) {
            t = type;
            return true;
        }
    return false;
}

// Asks for the size first, so an oversized file is never loaded. text is replaced, not appended
// to, so the caller can reuse one string for every file.
bool read_file(const fs::path& path, std::string& text, std::string& error)
{
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = path.string() + ": cannot read: " + ec.message();
        return false;
    }
    if (size > kMaxFileBytes) {
        error = path.string() + ": larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path.string() + ": cannot open";
        return false;
    }
    std::ostringstream buf;
    buf << in.rdbuf();
    text = buf.str();
    return true;
}

// A missing or unreadable folder gives an empty list, not an error. Only regular files with
// exactly this extension are kept, compared case-sensitively. Sorting the paths fixes the order in
// which files are read.
std::vector<fs::path> files_with(const fs::path& folder, const std::string& extension)
{
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return out;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && entry.path().extension() == extension)
            out.push_back(entry.path());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

bool parse_int32(const std::string& s, int32_t& out)
{
    // The length cap keeps any accepted text within long long range for strtoll; the longest valid
    // value, '-2147483648', has 11 characters.
    if (s.empty() || s.size() > 12)
        return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    // Rejects trailing text ('12a'), a sign with no digits (a lone '-' leaves end on the sign) and
    // values outside int32: '2147483648' fails.
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool parse_description(const std::string& text, const std::string& file, std::vector<Description>& out,
                       std::string& error)
{
    if (text.find('\0') != std::string::npos) {
        error = file + ": not a text file (holds a zero byte)";
        return false;
    }
    std::vector<Description> found;
    Description current;
    bool open = false;
    // ids and names are cleared at each new description, so parameter ids and names need only be
    // unique within one description.
    std::set<int32_t> ids;
    std::set<std::string> names;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        const std::vector<std::string> w = words(strip_comment(raw));
        if (w.empty())
            continue;
        if (w[0] == "description") {
            if (open) {
                error = where(file, line) + "expected 'end' before a new description";
                return false;
            }
            if (w.size() != 2 || !is_identifier(w[1])) {
                error = where(file, line) + "expected 'description NAME'";
                return false;
            }
            for (const Description& d : found)
                if (d.name == w[1]) {
                    error = where(file, line) + "description '" + w[1] + "' is declared twice";
                    return false;
                }
            current = Description{};
            current.name = w[1];
            ids.clear();
            names.clear();
            open = true;
        } else if (w[0] == "param") {
            if (!open) {
                error = where(file, line) + "expected 'description NAME' before 'param'";
                return false;
            }
            ParamDecl p;
            if (w.size() < 4 || !parse_int32(w[1], p.id) || !is_identifier(w[2]) || !parse_type(w[3], p.type)) {
                error = where(file, line) +
                        "expected 'param ID NAME TYPE' with TYPE one of gradient, vector, long, bool, real";
                return false;
            }
            p.name = w[2];
            // When the id is already taken, the name is not inserted; either duplicate gives the
            // same message.
            if (!ids.insert(p.id).second || !names.insert(p.name).second) {
                error = where(file, line) + "parameter " + w[1] + " " + w[2] + " is declared twice";
                return false;
            }
            for (size_t i = 4; i < w.size(); ++i) {
                // Splits at the first '=': 'fast=2' names the value 2, while 'a=b=1' fails because
                // 'b=1' is no integer. Named values are allowed only on a long.
                const size_t eq = w[i].find('=');
                int32_t v = 0;
                if (p.type != ParamType::Long || eq == std::string::npos || !is_identifier(w[i].substr(0, eq)) ||
                    !parse_int32(w[i].substr(eq + 1), v)) {
                    error = where(file, line) + "expected NAME=VALUE (a named value of a long), found '" + shown(w[i]) + "'";
                    return false;
                }
                p.values.emplace_back(w[i].substr(0, eq), v);
            }
            current.params.push_back(std::move(p));
        } else if (w[0] == "end") {
            if (!open || w.size() != 1) {
                error = where(file, line) + "'end' without an open description";
                return false;
            }
            found.push_back(std::move(current));
            open = false;
        } else {
            error = where(file, line) + "expected 'description', 'param' or 'end', found '" + shown(w[0]) + "'";
            return false;
        }
    }
    // line now holds the last line's number, so the error points at the end of the file.
    if (open) {
        error = where(file, line) + "expected 'end' of description '" + current.name + "'";
        return false;
    }
    out.insert(out.end(), found.begin(), found.end());
    return true;
}

bool parse_string_table(const std::string& text, const std::string& file, std::map<int32_t, std::string>& out,
                        std::string& error)
{
    if (text.find('\0') != std::string::npos) {
        error = file + ": not a text file (holds a zero byte)";
        return false;
    }
    std::map<int32_t, std::string> found;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        // Stripped so that the CR of a CRLF line, left after the closing quote, does not count as
        // text after the string.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        size_t i = raw.find_first_not_of(" \t");
        // Blank lines, and lines whose first non-blank character is '#', are skipped; a '#' inside
        // the quotes below is ordinary text.
        if (i == std::string::npos || raw[i] == '#')
            continue;
        const size_t id_end = raw.find_first_of(" \t", i);
        int32_t id = 0;
        // The id needs a blank after it, so a line holding only an id fails here.
        if (id_end == std::string::npos || !parse_int32(raw.substr(i, id_end - i), id)) {
            error = where(file, line) + "expected 'ID \"TEXT\"'";
            return false;
        }
        i = raw.find_first_not_of(" \t", id_end);
        if (i == std::string::npos || raw[i] != '"') {
            error = where(file, line) + "expected a quoted text after the id";
            return false;
        }
        std::string value;
        bool closed = false;
        for (++i; i < raw.size(); ++i) {
            const char c = raw[i];
            if (c == '\\') {
                if (i + 1 >= raw.size() || (raw[i + 1] != '"' && raw[i + 1] != '\\')) {
                    error = where(file, line) + "expected \\\" or \\\\ after a backslash";
                    return false;
                }
                value += raw[++i];
            } else if (c == '"') {
                closed = true;
                // Steps past the closing quote so that the check below starts after it.
                ++i;
                break;
            } else {
                value += c;
            }
        }
        if (!closed) {
            error = where(file, line) + "expected the closing quote";
            return false;
        }
        const size_t rest = raw.find_first_not_of(" \t", i);
        if (rest != std::string::npos && raw[rest] != '#') {
            error = where(file, line) + "expected the end of the line after the text";
            return false;
        }
        // A duplicate id within one file is an error.
        if (!found.emplace(id, value).second) {
            error = where(file, line) + "string " + std::to_string(id) + " is declared twice";
            return false;
        }
    }
    // Ids are not checked across files: an id already in out from an earlier .str of the folder is
    // overwritten, so the later file in path order wins.
    for (auto& kv : found)
        out[kv.first] = kv.second;
    return true;
}

bool load_resource(const std::string& folder, Resource& out, std::string& error)
{
    std::error_code ec;
    // Every failure returns at once, and out is assigned only at the end, so a failed load leaves
    // out as it was.
    if (!fs::is_directory(folder, ec)) {
        error = folder + ": no resource folder";
        return false;
    }
    Resource res;
    res.folder = folder;
    std::string text;
    // Strings are read before descriptions, and text is reused for each file.
    for (const fs::path& p : files_with(fs::path(folder) / "strings", ".str")) {
        if (!read_file(p, text, error) || !parse_string_table(text, p.string(), res.strings, error))
            return false;
    }
    for (const fs::path& p : files_with(fs::path(folder) / "description", ".desc")) {
        std::vector<Description> ds;
        if (!read_file(p, text, error) || !parse_description(text, p.string(), ds, error))
            return false;
        for (Description& d : ds) {
            // The name is copied because d is passed by move, and the message after a failed
            // insertion still needs it.
            const std::string name = d.name;
            if (!res.descriptions.emplace(name, std::move(d)).second) {
                error = p.string() + ": description '" + name + "' is declared in two files";
                return false;
            }
        }
    }
    // Either subfolder may be missing or empty, but not both: a folder whose files hold only
    // comments also fails here.
    if (res.strings.empty() && res.descriptions.empty()) {
        error = folder + ": holds no strings/*.str and no description/*.desc";
        return false;
    }
    out = std::move(res);
    return true;
}

}  // namespace shost
