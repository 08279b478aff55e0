// InitRender, Output and FreeRender of the real builds over arbitrary
// parameter containers and sample records.
//
// The builds are loaded and started once: those named by the environment
// variable TINTAXIS_FUZZ_BUILDS (separated by ';'), or else the R13 and R20
// builds of this configuration.  Each input then drives one shader:
//   - which build, and allocation faults while the shader is made;
//   - container edits: reals, longs, bools, vectors, gradients with any
//     knots (NaN, infinities, any interpolation) and erasures, mostly under
//     the shader's ids 1000..1012, sometimes under any id;
//   - gradients whose preparation the host fails;
//   - one or two render passes, each InitRender, Output over arbitrary
//     sample records (with and without a volume record), FreeRender.
// Properties: no crash and no sanitizer report; Output gives the same bits
// for the same record; a destroyed shader leaves no host memory, gradient
// or variant behind and frees nothing the host did not hand out.
#include <memory>
#include <string>
#include <vector>

#include "fuzz_builds.h"
#include "fuzz_support.h"
#include "host.h"
#include "session.h"

using namespace shost;
using txfuzz::bits;
using txfuzz::Reader;

namespace {

// A build with the id of the shader type it registered.
struct Started {
    Session session;
    int32_t shader_id = 0;
};
// Started once and never ended: a build's own statics are destroyed at exit
// before a global of this program would be, so ending the builds from a
// destructor here would run them on destroyed state.
std::vector<Started>& g_builds = *new std::vector<Started>;

std::vector<std::string> build_paths()
{
    std::vector<std::string> out;
    const char* env = std::getenv("TINTAXIS_FUZZ_BUILDS");
    if (!env) {
        for (const char* path : kFuzzBuilds)
            if (*path)
                out.push_back(path);
        return out;
    }
    const std::string list = env;
    std::string cur;
    for (char c : list + ";") {
        if (c == ';') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return out;
}

tx_vector vec(Reader& r)
{
    const double x = r.real();
    const double y = r.real();
    const double z = r.real();
    return tx_vector{x, y, z};
}

int32_t param_id(Reader& r)
{
    const uint8_t pick = r.u8();
    if (pick < 224)
        return 1000 + pick % 13;
    if (pick < 240)
        return static_cast<int32_t>(pick) - 232;  // a few small ids around 0
    return r.i32();
}

int32_t long_value(Reader& r)
{
    static const int32_t kLongs[] = {0, 1, 2, 3, -1, 1000, INT32_MIN, INT32_MAX};
    const uint8_t pick = r.u8();
    if (pick < 160)
        return kLongs[pick % 8];
    if (pick < 224)
        return pick % 16 - 4;  // small values around the named ones
    return r.i32();
}

Knot knot(Reader& r, int32_t index)
{
    Knot k{};
    k.col = vec(r);
    k.brightness = r.real();
    k.pos = r.real();
    k.bias = r.real();
    k.index = r.flag() ? index : r.i32();
    const uint8_t interp = r.u8();
    k.interpolation = interp < 200 ? interp % 4 : r.i32();
    return k;
}

void edit_container(Reader& r, tx_container& bc)
{
    const int edits = r.u8() % 32;
    for (int e = 0; e < edits && !r.empty(); ++e) {
        const uint8_t kind = r.u8() % 7;
        const int32_t id = param_id(r);
        switch (kind) {
        case 0: bc.set_real(id, r.real()); break;
        case 1: bc.set_long(id, long_value(r)); break;
        case 2: bc.set_bool(id, r.flag()); break;
        case 3: bc.set_vector(id, vec(r)); break;
        case 4:
        case 5: {
            tx_gradient g;
            const uint8_t n = r.u8();
            const int count = n < 240 ? n % 6 : n % 48;
            for (int i = 0; i < count; ++i)
                g.knots.push_back(knot(r, i));
            bc.set_gradient(id, g);
            break;
        }
        default: bc.values.erase(id); break;
        }
    }
}

tx_channel_data sample(Reader& r, tx_volume_data& vd)
{
    tx_channel_data cd{};
    cd.p = vec(r);
    const uint8_t more = r.u8();
    if (more & 1) {
        cd.n = vec(r);
        cd.d = vec(r);
    }
    cd.t = (more & 2) ? r.real() : 0.0;
    cd.texflag = (more & 4) ? r.i32() : 0;
    if (more & 8) {
        vd.p = vec(r);
        vd.n = vec(r);
        cd.vd = &vd;
    }
    if (more & 16) {
        cd.off = r.real();
        cd.scale = r.real();
    }
    return cd;
}

void render_pass(Reader& r, Shader& s)
{
    tx_init_render irs{sizeof(tx_init_render), 1, 0.0, 1, 1};
    if (r.flag()) {
        irs.thread_count = r.i32();
        irs.time = r.real();
        irs.width = r.i32();
        irs.height = r.i32();
    }
    if (s.init_render(irs) == TX_INITRENDER_OK) {
        const int samples = 1 + r.u8() % 24;
        for (int i = 0; i < samples; ++i) {
            tx_volume_data vd{};
            const tx_channel_data cd = sample(r, vd);
            const tx_vector a = s.output(cd);
            const tx_vector b = s.output(cd);
            TXFUZZ_CHECK(bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z),
                         "the same sample record gave two colours");
        }
    }
    s.free_render();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (const std::string& path : build_paths()) {
        Started b;
        std::string error;
        if (!start_session(path, LoadOptions{}, b.session, error))
            txfuzz::fail("cannot start " + path + ": " + error);
        const RegisteredShader* type = shader_type(b.session.context());
        if (!type)
            txfuzz::fail(path + ": registered no shader");
        b.shader_id = type->id;
        g_builds.push_back(std::move(b));
    }
    if (g_builds.empty())
        txfuzz::fail("no build to fuzz: set TINTAXIS_FUZZ_BUILDS");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r(data, size);
    Started& b = g_builds[r.u8() % g_builds.size()];
    Plugin& p = *b.session.plugin;
    Context& c = p.context();
    const Ledger before = ledger_of(c);

    // Faults while the shader is made: its block, or the working gradients
    // of its Init.
    const uint8_t faults = r.u8();
    c.faults = Faults{};
    if (faults & 1)
        c.faults.fail_alloc_nth = 1 + (faults >> 1) % 2;
    if (faults & 8)
        c.faults.fail_gradient_alloc_nth = 1 + (faults >> 4) % 4;
    std::string error;
    std::unique_ptr<Shader> s = p.create_shader(b.shader_id, error);
    c.faults = Faults{};
    if (s) {
        edit_container(r, s->container());
        // Gradients whose preparation fails.
        const uint8_t failing = r.u8();
        for (int32_t k = 0; k < 3; ++k)
            if (failing & (1 << k))
                if (tx_gradient* g = s->container().get_gradient(1000 + k))
                    c.faults.fail_gradient_init.insert(g);
        const int passes = 1 + r.u8() % 2;
        for (int i = 0; i < passes; ++i) {
            render_pass(r, *s);
            if (r.flag())
                edit_container(r, s->container());
        }
        s.reset();
    }
    c.faults = Faults{};
    const Ledger after = ledger_of(c);
    TXFUZZ_CHECK(after.same_live(before),
                 "the shader left " + after.live_text() + " behind, was " + before.live_text());
    return 0;
}
