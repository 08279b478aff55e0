#include "render.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace shost {

namespace {

// Colours are clamped only here, on the way into 8 bits; NaN writes 0.
uint8_t to_byte(double c)
{
    if (!(c > 0.0))
        return 0;
    if (c >= 1.0)
        return 255;
    return static_cast<uint8_t>(c * 255.0 + 0.5);
}

// Sub-pixel position k of n: a Hammersley set, the same on every platform.
void subpixel(int k, int n, double& sx, double& sy)
{
    sx = (k + 0.5) / n;
    double inv = 0.5, r = 0.0;
    for (unsigned bits = static_cast<unsigned>(k); bits; bits >>= 1, inv *= 0.5)
        if (bits & 1u)
            r += inv;
    sy = n == 1 ? 0.5 : r;
}

}  // namespace

bool sample_record(RenderObject object, double u, double v, double time, tx_channel_data& cd, tx_volume_data& vd)
{
    cd = tx_channel_data{};
    vd = tx_volume_data{};
    cd.t = time;
    cd.vd = &vd;
    const double x = 2.0 * u - 1.0;
    const double y = 1.0 - 2.0 * v;
    if (object == RenderObject::Plane) {
        // A unit plane facing the viewer: texture coordinates over [0, 1]^2,
        // world points over [-1, 1]^2 at z = 0.
        cd.p = tx_vector{u, 1.0 - v, 0.0};
        vd.p = tx_vector{x, y, 0.0};
        vd.n = tx_vector{0.0, 0.0, 1.0};
        cd.n = vd.n;
        return true;
    }
    // The unit sphere seen along -z; its texture point is the surface point
    // moved into the unit cube.
    const double rr = x * x + y * y;
    if (rr > 1.0)
        return false;
    const double z = std::sqrt(1.0 - rr);
    vd.p = tx_vector{x, y, z};
    vd.n = vd.p;
    cd.n = vd.p;
    cd.p = tx_vector{(x + 1.0) * 0.5, (y + 1.0) * 0.5, (z + 1.0) * 0.5};
    return true;
}

bool render(Shader& shader, const RenderSettings& s, Image& out, std::string& error,
            const std::function<void(double)>& progress)
{
    if (s.width < 1 || s.height < 1 || s.width > kMaxImageSide || s.height > kMaxImageSide) {
        error = "image size " + std::to_string(s.width) + "x" + std::to_string(s.height) + " is outside 1x1.." +
                std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide);
        return false;
    }
    if (s.samples < 1 || s.samples > kMaxSamples) {
        error = "samples per pixel " + std::to_string(s.samples) + " is outside 1.." + std::to_string(kMaxSamples);
        return false;
    }
    unsigned threads = s.threads ? s.threads : std::thread::hardware_concurrency();
    if (threads == 0)
        threads = 1;

    // Every pixel is written below.  An image of the same size that the
    // caller hands in lends its storage, so that a repeated render touches
    // no fresh pages before its threads start (the caller gets it back
    // untouched when the render fails before the first pixel).
    Image img;
    img.width = s.width;
    img.height = s.height;
    const size_t bytes = static_cast<size_t>(s.width) * s.height * 3;
    const bool borrowed = out.rgb.size() == bytes;
    if (borrowed)
        img.rgb.swap(out.rgb);
    else
        img.rgb.assign(bytes, 0);

    const tx_init_render irs{sizeof(tx_init_render), static_cast<int32_t>(threads), s.time, s.width, s.height};
    const int32_t ready = shader.init_render(irs);
    if (ready != TX_INITRENDER_OK) {
        shader.free_render();
        if (borrowed)
            out.rgb.swap(img.rgb);
        error = "the shader could not prepare its render (InitRender answered " + std::to_string(ready) + ")";
        return false;
    }

    // The counters sit on cache lines of their own, and each worker keeps
    // what it reads per pixel in its own locals, so that the threads share
    // no line that one of them writes for every sample.
    struct alignas(64) Counter {
        std::atomic<int> value{0};
    };
    Counter next_row, rows_done;
    // reporting: this worker is the calling thread and also reports.
    auto work = [&, settings = s, pixels = img.rgb.data()](bool reporting) {
        const RenderSettings& s = settings;
        for (int row = next_row.value++; row < s.height; row = next_row.value++) {
            for (int col = 0; col < s.width; ++col) {
                double r = 0.0, g = 0.0, b = 0.0;
                for (int k = 0; k < s.samples; ++k) {
                    double sx, sy;
                    subpixel(k, s.samples, sx, sy);
                    tx_channel_data cd;
                    tx_volume_data vd;
                    tx_vector c{0.1, 0.1, 0.1};  // background
                    if (sample_record(s.object, (col + sx) / s.width, (row + sy) / s.height, s.time, cd, vd))
                        c = shader.output(cd);
                    r += c.x;
                    g += c.y;
                    b += c.z;
                }
                uint8_t* px = pixels + (static_cast<size_t>(row) * s.width + col) * 3;
                px[0] = to_byte(r / s.samples);
                px[1] = to_byte(g / s.samples);
                px[2] = to_byte(b / s.samples);
            }
            const int done = ++rows_done.value;
            if (reporting)
                progress(static_cast<double>(done) / s.height);
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 1; i < threads; ++i)
        pool.emplace_back(work, false);
    if (progress && threads > 1) {
        // The calling thread reports; the workers colour.
        pool.emplace_back(work, false);
        while (rows_done.value.load() < s.height) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            progress(static_cast<double>(rows_done.value.load()) / s.height);
        }
    } else {
        // On one thread the calling thread colours and reports after each
        // row: a render on one thread starts no other.
        work(progress != nullptr);
    }
    for (std::thread& t : pool)
        t.join();
    shader.free_render();
    out = std::move(img);
    return true;
}

uint64_t image_hash(const Image& image)
{
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : image.rgb) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}

}  // namespace shost
