// Parameter values from text, as the command line gives them, checked
// against the types that a description declares.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host.h"
#include "resource.h"

namespace shost {

// The longest text that parse_real takes.
constexpr size_t kMaxNumberText = 64;

// A finite or non-finite double in C syntax ("1.5", "-2e3", "nan", "-inf",
// "0x1p-3"), at most kMaxNumberText characters; nothing may follow it.
bool parse_real(const std::string& text, double& out);

// A double exactly: style 'a' as "%a", 'g' as "%.17g"; NaN and infinity as
// "nan", "-nan", "inf" and "-inf" on every platform.
std::string real_text(double v, char style);
// "X,Y,Z".
bool parse_vector(const std::string& text, tx_vector& out);
// Knots separated by ';', each "POS:R,G,B[:BRIGHTNESS[:BIAS[:INTERPOLATION]]]".
// An empty text is a gradient without knots.
bool parse_gradient(const std::string& text, std::vector<Knot>& out, std::string& error);

// The type of the value that a container holds under id; none when absent.
std::optional<ParamType> held_type(const tx_container& bc, int32_t id);

// Empty when the container holds a value of the declared type under the
// parameter's id, or nothing; otherwise one line that names the parameter,
// the declared type and the type held.  Run on a new shader's container, it
// compares the description with what the shader's Init stores.
std::string type_mismatch(const ParamDecl& decl, const tx_container& bc);

// Applies "NAME=VALUE" to a container.  On failure the message names the
// parameter and the value, and the container is unchanged.  The container
// holds the shader's values, starting from those its Init stored; as the
// shader reads each id with the getter of the type Init stored there, a
// value that getter would not return (a real where Init stored a long) is
// refused rather than silently ignored.
bool apply_setting(const Description& desc, tx_container& bc, const std::string& setting, std::string& error);

// The value under a declared parameter, for display: numbers exact, a named
// long with its name in parentheses after the number.  A value of another
// type than the declared one is shown as its own type, with that type named.
std::string format_value(const ParamDecl& decl, const tx_container& bc);

// A gradient's knots for display, one line each, with the fields of the
// generation's knot record: colour, brightness, position, bias and index,
// and in R20 the interpolation (an R13 knot has none).
std::vector<std::string> describe_knots(const tx_gradient& g, Generation generation);

}  // namespace shost
