// The host's side of the handle types that plugin_abi.h leaves opaque: the
// parameter container and its node, gradients, variants, strings and the
// loaded resource.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "gradient_eval.h"
#include "plugin_abi.h"
#include "resource.h"

struct tx_string {
    std::string text;
};

struct tx_gradient {
    std::vector<shost::Knot> knots;
    std::optional<shost::PreparedGradient> prepared;
    bool live = true;  // false once freed (kept only for diagnostics)
};

using ParamValue = std::variant<double, int32_t, bool, tx_vector, std::unique_ptr<tx_gradient>>;

// A parameter container.  Real, Long, Bool, Vector and gradient values; the
// typed getters answer the fallback for an absent id or a value of another
// type, except that Long and Bool read each other.
struct tx_container {
    std::map<int32_t, ParamValue> values;

    void set_real(int32_t id, double v) { values[id] = v; }
    void set_long(int32_t id, int32_t v) { values[id] = v; }
    void set_bool(int32_t id, bool v) { values[id] = v; }
    void set_vector(int32_t id, const tx_vector& v) { values[id] = v; }
    void set_gradient(int32_t id, const tx_gradient& g);
    double get_real(int32_t id, double fallback) const;
    int32_t get_long(int32_t id, int32_t fallback) const;
    bool get_bool(int32_t id, bool fallback) const;
    tx_vector get_vector(int32_t id, const tx_vector& fallback) const;
    tx_gradient* get_gradient(int32_t id) const;
    bool has(int32_t id) const { return values.count(id) != 0; }
};

struct tx_node {
    tx_container container;
};

struct tx_data {
    int32_t type = 0;
    std::unique_ptr<tx_gradient> gradient;
};

struct tx_resource {
    shost::Resource content;
    std::map<int32_t, tx_string> strings;  // stable handles for load_string
};
