/*
 * Converts command-line text into typed parameter values and back. Local helpers split on a
 * separator, trim spaces and tabs, and read integers and booleans. apply_setting splits
 * NAME=VALUE, finds the name in a Description, refuses a declared type that the container's
 * existing value would make unreadable, and stores the parsed value. held_type reports which
 * alternative of the container's value variant sits under an id. format_value and describe_knots
 * go the other way, printing doubles with 17 significant digits so the printed text reads back as
 * the same value.
 */
#include "params.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <type_traits>
#include <variant>

#include "text.h"

namespace shost {

namespace {

// Empty fields are kept: "1,,2" gives three parts and "" gives one empty part, so callers can
// reject a wrong count.
std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Only spaces and tabs are stripped. A string made of nothing else gives an empty result.
std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    if (a == std::string::npos)
        return std::string();
    const size_t b = s.find_last_not_of(" \t");
    return s.substr(a, b - a + 1);
}

bool parse_long(const std::string& text, int32_t& out)
{
    return parse_int32(trim(text), out);
}

bool parse_bool(const std::string& text, bool& out)
{
    const std::string t = trim(text);
    // The accepted words are case-sensitive: "True" or "ON" are refused.
    if (t == "true" || t == "1" || t == "on") {
        out = true;
        return true;
    }
    if (t == "false" || t == "0" || t == "off") {
        out = false;
        return true;
    }
    return false;
}

// Seventeen significant digits are enough for parse_real to read any finite double back to the
// same value.
std::string exact(double v) { return real_text(v, 'g'); }

}  // namespace

bool parse_real(const std::string& text, double& out)
{
    const std::string t = trim(text);
    // Empty text, or text longer than kMaxNumberText, is refused before strtod sees it.
    if (t.empty() || t.size() > kMaxNumberText)
        return false;
    // The sign is taken here, not by strtod, so that "-nan" is a negative
    // NaN with every C library.
    const bool negative = t[0] == '-';
    // digits is the offset past at most one sign. The next check refuses a lone sign, a second
    // sign ("+-1", "--1") and whitespace after the sign, all of which strtod would otherwise skip
    // or accept.
    const size_t digits = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (digits == t.size() || t[digits] == '-' || t[digits] == '+' || std::isspace(static_cast<unsigned char>(t[digits])))
        return false;
    const char* start = t.c_str() + digits;
    char* end = nullptr;
    const double v = std::strtod(start, &end);
    // All of the text must be consumed: "1.5x" fails. Trailing blanks were already trimmed, so
    // "1.5 " passes.
    if (end == start || *end != '\0')
        return false;
    // Negating after the parse also gives -0.0 for "-0" and a NaN with its sign bit set for
    // "-nan".
    out = negative ? -v : v;
    return true;
}

std::string real_text(double v, char style)
{
    // Non-finite values get fixed spellings that parse_real reads back, including the sign of a
    // NaN.
    if (std::isnan(v))
        return std::signbit(v) ? "-nan" : "nan";
    if (std::isinf(v))
        return v < 0 ? "-inf" : "inf";
    char buf[64];
    std::snprintf(buf, sizeof buf, style == 'a' ? "%a" : "%.17g", v);
    return buf;
}

bool parse_vector(const std::string& text, tx_vector& out)
{
    const std::vector<std::string> parts = split(text, ',');
    tx_vector v{};
    // Exactly three comma-separated reals are required, so "1,2" and "1,2,3,4" fail. out is
    // written only on success, through the temporary v.
    if (parts.size() != 3 || !parse_real(parts[0], v.x) || !parse_real(parts[1], v.y) || !parse_real(parts[2], v.z))
        return false;
    out = v;
    return true;
}

bool parse_gradient(const std::string& text, std::vector<Knot>& out, std::string& error)
{
    std::vector<Knot> knots;
    // Text holding only spaces or tabs gives a gradient with no knots rather than an error.
    if (trim(text).empty()) {
        out.clear();
        return true;
    }
    int n = 0;
    for (const std::string& item : split(text, ';')) {
        ++n;
        const std::vector<std::string> f = split(item, ':');
        // Omitted optional fields keep these initial values. pos and the colour are always
        // overwritten because both fields are required.
        Knot k{{1.0, 1.0, 1.0}, 1.0, 0.0, 0.5, 0, 2};
        // Two to five colon-separated fields are accepted, and each optional one is parsed only
        // when present. For example, "0.5:1,0,0:2" sets position 0.5, colour 1,0,0 and brightness
        // 2, and keeps the initial bias and interpolation.
        const bool ok = f.size() >= 2 && f.size() <= 5 && parse_real(f[0], k.pos) && parse_vector(f[1], k.col) &&
                        (f.size() < 3 || parse_real(f[2], k.brightness)) &&
                        (f.size() < 4 || parse_real(f[3], k.bias)) &&
                        (f.size() < 5 || parse_long(f[4], k.interpolation));
        if (!ok) {
            // n counts from 1, so the message numbers knots as they appear in the text.
            error = "knot " + std::to_string(n) + " '" + shown(item) +
                    "': expected POS:R,G,B[:BRIGHTNESS[:BIAS[:INTERPOLATION]]]";
            return false;
        }
        // index is the knot's 0-based place in the text, taken from the list size before the push.
        k.index = static_cast<int32_t>(knots.size());
        knots.push_back(k);
    }
    // out is replaced only after every knot has parsed, so a failure leaves it unchanged.
    out = std::move(knots);
    return true;
}

std::optional<ParamType> held_type(const tx_container& bc, int32_t id)
{
    const auto it = bc.values.find(id);
    if (it == bc.values.end())
        return std::nullopt;
    // Maps the variant's alternative to a ParamType. Any alternative other than double, int32_t,
    // bool or tx_vector is reported as Gradient.
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>)
                return ParamType::Real;
            else if constexpr (std::is_same_v<T, int32_t>)
                return ParamType::Long;
            else if constexpr (std::is_same_v<T, bool>)
                return ParamType::Bool;
            else if constexpr (std::is_same_v<T, tx_vector>)
                return ParamType::Vector;
            else
                return ParamType::Gradient;
        },
        it->second);
}

std::string type_mismatch(const ParamDecl& decl, const tx_container& bc)
{
    const std::optional<ParamType> held = held_type(bc, decl.id);
    // An absent value or a matching type gives an empty string, which callers test for.
    if (!held || *held == decl.type)
        return std::string();
    return decl.name + " (" + std::to_string(decl.id) + ") is declared " + param_type_name(decl.type) +
           ", but the shader's Init stores a " + param_type_name(*held) + " under it";
}

bool apply_setting(const Description& desc, tx_container& bc, const std::string& setting, std::string& error)
{
    const size_t eq = setting.find('=');
    // eq == 0 refuses an empty name such as "=3". Only the first '=' splits, so the value may
    // itself contain '='.
    if (eq == std::string::npos || eq == 0) {
        error = "'" + shown(setting) + "': expected NAME=VALUE";
        return false;
    }
    const std::string name = setting.substr(0, eq);
    const std::string value = setting.substr(eq + 1);
    const ParamDecl* decl = desc.find(name);
    if (!decl) {
        error = "unknown parameter '" + shown(name) + "' (description '" + desc.name + "' declares no such name)";
        return false;
    }
    // The container's getters read long and bool as each other, and every
    // other type only as itself.
    const std::optional<ParamType> held = held_type(bc, decl->id);
    const auto integral = [](ParamType t) { return t == ParamType::Long || t == ParamType::Bool; };
    // The check applies only when a value is already stored; an absent id accepts any declared
    // type. For example, a Bool declared over a stored long passes, while a Real declared over a
    // stored long is refused.
    if (held && *held != decl->type && !(integral(*held) && integral(decl->type))) {
        error = type_mismatch(*decl, bc) + ": the shader would not read a " + param_type_name(decl->type) +
                " value set under it";
        return false;
    }
    const std::string what = name + " (" + param_type_name(decl->type) + ")";
    // bad sets the error and returns false, so each case can simply return bad(...).
    auto bad = [&](const std::string& expected) {
        error = "bad value '" + shown(value) + "' for " + what + ": expected " + expected;
        return false;
    };
    switch (decl->type) {
    case ParamType::Real: {
        double v;
        if (!parse_real(value, v))
            return bad("a number");
        bc.set_real(decl->id, v);
        return true;
    }
    case ParamType::Long: {
        int32_t v;
        // Labels are compared with the trimmed text before any integer parse, so a label wins even
        // when it also reads as a number.
        for (const auto& [label, number] : decl->values)
            if (trim(value) == label) {
                bc.set_long(decl->id, number);
                return true;
            }
        if (!parse_long(value, v)) {
            std::string names;
            // Each declared label is appended to the list of expected forms in the message.
            for (const auto& nv : decl->values)
                names += ", " + nv.first;
            return bad("a 32-bit integer" + names);
        }
        bc.set_long(decl->id, v);
        return true;
    }
    case ParamType::Bool: {
        bool v;
        if (!parse_bool(value, v))
            return bad("true, false, on, off, 1 or 0");
        bc.set_bool(decl->id, v);
        return true;
    }
    case ParamType::Vector: {
        tx_vector v;
        if (!parse_vector(value, v))
            return bad("three numbers X,Y,Z");
        bc.set_vector(decl->id, v);
        return true;
    }
    case ParamType::Gradient: {
        std::vector<Knot> knots;
        std::string why;
        if (!parse_gradient(value, knots, why))
            return bad("knots POS:R,G,B[:BRIGHTNESS[:BIAS[:INTERPOLATION]]] separated by ';' (" + why + ")");
        tx_gradient g;
        g.knots = std::move(knots);
        bc.set_gradient(decl->id, g);
        return true;
    }
    }
    // Reached only when decl->type matches none of the listed enumerators.
    return bad("a value");
}

std::string format_value(const ParamDecl& decl, const tx_container& bc)
{
    const std::optional<ParamType> held = held_type(bc, decl.id);
    if (!held)
        return "(absent)";
    // The held value is shown by formatting a copy of decl that carries the held type, so the
    // recursive call takes the matching-type path and returns without recursing further.
    if (*held != decl.type) {
        ParamDecl as_held = decl;
        as_held.type = *held;
        return format_value(as_held, bc) + " (a " + param_type_name(*held) + ", not the declared " +
               param_type_name(decl.type) + ")";
    }
    std::ostringstream out;
    switch (decl.type) {
    case ParamType::Real:
        return exact(bc.get_real(decl.id, 0.0));
    case ParamType::Long: {
        const int32_t v = bc.get_long(decl.id, 0);
        out << v;
        for (const auto& [label, number] : decl.values)
            if (number == v)
                out << " (" << label << ")";
        return out.str();
    }
    case ParamType::Bool:
        return bc.get_bool(decl.id, false) ? "true" : "false";
    case ParamType::Vector: {
        const tx_vector v = bc.get_vector(decl.id, tx_vector{0, 0, 0});
        return exact(v.x) + "," + exact(v.y) + "," + exact(v.z);
    }
    case ParamType::Gradient: {
        const tx_gradient* g = bc.get_gradient(decl.id);
        // When get_gradient answers null, a marker text is shown instead of knots.
        if (!g)
            return "(not a gradient)";
        for (size_t i = 0; i < g->knots.size(); ++i) {
            const Knot& k = g->knots[i];
            // Knots print in the same POS:R,G,B:BRIGHTNESS:BIAS:INTERPOLATION form that
            // parse_gradient reads, joined by ';', so the output can be passed back as a setting.
            // index is left out because parsing assigns it again.
            out << (i ? ";" : "") << exact(k.pos) << ":" << exact(k.col.x) << "," << exact(k.col.y) << "," << exact(k.col.z)
                << ":" << exact(k.brightness) << ":" << exact(k.bias) << ":" << k.interpolation;
        }
        return out.str();
    }
    }
    return "?";
}

std::vector<std::string> describe_knots(const tx_gradient& g, Generation generation)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < g.knots.size(); ++i) {
        const Knot& k = g.knots[i];
        std::string line = "knot " + std::to_string(i) + ": colour (" + exact(k.col.x) + ", " + exact(k.col.y) + ", " +
                           exact(k.col.z) + "), brightness " + exact(k.brightness) + ", position " + exact(k.pos) +
                           ", bias " + exact(k.bias) + ", index " + std::to_string(k.index);
        // The interpolation field is listed only for R20 knots.
        if (generation == Generation::R20)
            line += ", interpolation " + std::to_string(k.interpolation);
        out.push_back(line);
    }
    return out;
}

}  // namespace shost
