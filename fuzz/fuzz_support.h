// Helpers shared by the fuzz targets: reading typed values out of the fuzz
// input, and failing loudly when a property does not hold.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace txfuzz {

// A failed property: print it and abort, which libFuzzer reports as a crash
// and keeps the input as an artifact.
[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "fuzz property failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

#define TXFUZZ_CHECK(cond, what)                                                               \
    do {                                                                                       \
        if (!(cond))                                                                           \
            ::txfuzz::fail(std::string(__FILE__ ":") + std::to_string(__LINE__) + ": " #cond + \
                           " -- " + (what));                                                   \
    } while (0)

inline uint64_t bits(double d)
{
    uint64_t u;
    std::memcpy(&u, &d, sizeof u);
    return u;
}

inline double from_bits(uint64_t u)
{
    double d;
    std::memcpy(&d, &u, sizeof d);
    return d;
}

// Consumes the input from the front; past its end every read answers zero.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    size_t left() const { return pos_ < size_ ? size_ - pos_ : 0; }

    uint8_t u8() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool flag() { return (u8() & 1) != 0; }
    // Little-endian, as the value lies in memory, so that libFuzzer's
    // comparison-guided mutations find it in the input.
    uint32_t u32()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(u8()) << (8 * i);
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    uint64_t u64()
    {
        const uint64_t lo = u32();
        const uint64_t hi = u32();
        return hi << 32 | lo;
    }

    // A double that is often one of the values where arithmetic goes wrong
    // (NaN, infinities, extremes, subnormals, signed zero, lattice edges),
    // often a small fraction, and otherwise any bit pattern at all.
    double real()
    {
        static const double kSpecial[] = {
            0.0, -0.0, 1.0, -1.0, 0.5, 2.0, 0.25, 0.999999999999, 1.0000000000001,
            std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
            std::numeric_limits<double>::min(), std::numeric_limits<double>::denorm_min(),
            -std::numeric_limits<double>::denorm_min(), 1e300, -1e300, 1e-300, 0x1p61, -0x1p61, 0x1p53 + 2.0,
            0x1p31, -0x1p31, 4294967296.0, 256.0, -256.0, 16.0, 17.0, 1e18, 0.01, 0.99, 0.333333, 3.0, 5.0};
        const uint8_t how = u8();
        if (how < 96)
            return kSpecial[u8() % (sizeof kSpecial / sizeof kSpecial[0])];
        if (how < 192) {
            const int hi = u8();
            const int lo = u8();
            return static_cast<double>(static_cast<int16_t>(hi << 8 | lo)) / 64.0;
        }
        return from_bits(u64());
    }

    std::string text(size_t max)
    {
        const size_t n = std::min<size_t>(u8(), max);
        std::string s;
        for (size_t i = 0; i < n && !empty(); ++i)
            s += static_cast<char>(u8());
        return s;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace txfuzz
