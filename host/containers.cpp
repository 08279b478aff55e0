// The parameter container's typed reads and writes.
#include "containers.h"

// Keeps a copy of the knots only: the prepared form starts empty, so until something prepares it,
// calc_pixel samples this gradient black. Any earlier value at id, including an owned gradient, is
// destroyed.
void tx_container::set_gradient(int32_t id, const tx_gradient& g)
{
    values[id] = std::make_unique<tx_gradient>(tx_gradient{g.knots, {}, true});
}

// There is no conversion here: after set_long(5, 3), get_real(5, 1.0) answers 1.0.
double tx_container::get_real(int32_t id, double fallback) const
{
    auto it = values.find(id);
    if (it != values.end())
        if (const double* v = std::get_if<double>(&it->second))
            return *v;
    return fallback;
}

int32_t tx_container::get_long(int32_t id, int32_t fallback) const
{
    auto it = values.find(id);
    if (it == values.end())
        return fallback;
    // A stored bool reads as 1 or 0; a stored double is never converted and gives the fallback.
    if (const int32_t* v = std::get_if<int32_t>(&it->second))
        return *v;
    if (const bool* b = std::get_if<bool>(&it->second))
        return *b ? 1 : 0;
    return fallback;
}

bool tx_container::get_bool(int32_t id, bool fallback) const
{
    auto it = values.find(id);
    if (it == values.end())
        return fallback;
    if (const bool* b = std::get_if<bool>(&it->second))
        return *b;
    // Any nonzero Long reads as true, so get_bool and get_long agree on 0 and 1.
    if (const int32_t* v = std::get_if<int32_t>(&it->second))
        return *v != 0;
    return fallback;
}

tx_vector tx_container::get_vector(int32_t id, const tx_vector& fallback) const
{
    auto it = values.find(id);
    if (it != values.end())
        if (const tx_vector* v = std::get_if<tx_vector>(&it->second))
            return *v;
    return fallback;
}

// Answers a pointer into the container that does not own the gradient; it stays valid only until
// id is overwritten or the container is destroyed. It is null for an absent id or a value of
// another type.
tx_gradient* tx_container::get_gradient(int32_t id) const
{
    auto it = values.find(id);
    if (it != values.end())
        if (const auto* g = std::get_if<std::unique_ptr<tx_gradient>>(&it->second))
            return g->get();
    return nullptr;
}
