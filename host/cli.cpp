#include "cli.h"

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <sstream>

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "host.h"
#include "modules.h"
#include "params.h"
#include "render.h"

namespace shost {

constexpr int32_t kShaderId = 1029051;
constexpr const char* kUsage =
    "usage:\n"
    "  shaderhost info BUILD\n"
    "  shaderhost render BUILD -o FILE.png [--size WxH] [--samples N] [--object plane|sphere]\n"
    "                                      [--time T] [--set NAME=VALUE ...]\n"
    "  shaderhost sample BUILD [--set NAME=VALUE ...] [--time T] [--world X,Y,Z] [X Y Z ...]\n"
    "     (without points on the command line, reads 'X Y Z' lines from standard input)\n"
    "  shaderhost validate BUILD\n";

namespace {

struct Options {
    std::string build;
    std::vector<std::string> sets;
    std::vector<std::string> rest;
    std::string output;
    RenderSettings render;
    bool has_world = false;
    tx_vector world{0, 0, 0};
};

int fail(const std::string& message)
{
    std::cerr << "shaderhost: " << message << "\n";
    return 2;
}

bool parse_int(const std::string& s, long long lo, long long hi, int& out)
{
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long long v = std::stoll(s);
    if (v < lo || v > hi)
        return false;
    out = static_cast<int>(v);
    return true;
}

// Options common to the commands; unknown options are errors.
bool parse_options(const std::vector<std::string>& args, size_t from, Options& o, std::string& error)
{
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = "option " + a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--set") {
            if (!value(v))
                return false;
            o.sets.push_back(v);
        } else if (a == "-o" || a == "--output") {
            if (!value(o.output))
                return false;
        } else if (a == "--size") {
            if (!value(v))
                return false;
            const size_t x = v.find('x');
            if (x == std::string::npos || !parse_int(v.substr(0, x), 1, kMaxImageSide, o.render.width) ||
                !parse_int(v.substr(x + 1), 1, kMaxImageSide, o.render.height)) {
                error = "bad --size '" + v + "': expected WxH, each 1.." + std::to_string(kMaxImageSide);
                return false;
            }
        } else if (a == "--samples") {
            if (!value(v))
                return false;
            if (!parse_int(v, 1, kMaxSamples, o.render.samples)) {
                error = "bad --samples '" + v + "': expected 1.." + std::to_string(kMaxSamples);
                return false;
            }
        } else if (a == "--object") {
            if (!value(v))
                return false;
            if (v == "plane")
                o.render.object = RenderObject::Plane;
            else if (v == "sphere")
                o.render.object = RenderObject::Sphere;
            else {
                error = "unknown --object '" + v + "': expected plane or sphere";
                return false;
            }
        } else if (a == "--time") {
            if (!value(v))
                return false;
            if (!parse_real(v, o.render.time) || !std::isfinite(o.render.time)) {
                error = "bad --time '" + v + "': expected a finite number";
                return false;
            }
        } else if (a == "--world") {
            if (!value(v))
                return false;
            if (!parse_vector(v, o.world)) {
                error = "bad --world '" + v + "': expected X,Y,Z";
                return false;
            }
            o.has_world = true;
        } else if (a.size() > 1 && a[0] == '-' && !(std::isdigit(static_cast<unsigned char>(a[1])) || a[1] == '.')) {
            error = "unknown option '" + a + "'";
            return false;
        } else {
            o.rest.push_back(a);
        }
    }
    return true;
}

// A started build with one new shader whose parameters carry the settings.
struct Session {
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<Shader> shader;
    const Description* description = nullptr;
};

bool open_session(const Options& o, Session& s, std::string& error)
{
    s.plugin = Plugin::load(o.build, LoadOptions{}, error);
    if (!s.plugin || !s.plugin->start(error))
        return false;
    Context& c = s.plugin->context();
    auto it = c.shaders.find(kShaderId);
    if (it == c.shaders.end()) {
        error = o.build + ": registered no shader " + std::to_string(kShaderId);
        return false;
    }
    auto d = c.descriptions.find(it->second.description);
    if (d == c.descriptions.end()) {
        error = o.build + ": the shader's description '" + it->second.description + "' is not registered";
        return false;
    }
    s.description = &d->second;
    s.shader = s.plugin->create_shader(kShaderId, error);
    if (!s.shader)
        return false;
    for (const std::string& set : o.sets)
        if (!apply_setting(*s.description, s.shader->container(), set, error))
            return false;
    return true;
}

const char* generation_name(Generation g) { return g == Generation::R13 ? "R13" : "R20"; }

// The framework module that an R20 build declares: its id, units, header
// references and dependency ids.  An R13 build declares none.
bool print_framework_module(const Plugin& p, std::string& error)
{
    if (p.generation() == Generation::R13) {
        if (p.symbol(TX_FW_BINARY_SYMBOL)) {
            error = p.path() + ": an R13 build declares no framework module, yet it exports " TX_FW_BINARY_SYMBOL;
            return false;
        }
        std::cout << "framework module: none (an R13 build declares no framework module)\n";
        return true;
    }
    ModuleReport report;
    if (!read_module_declaration(p, report, error))
        return false;
    for (const ModuleInfo& m : report.modules) {
        std::cout << "framework module: " << m.id << " (defined by " << m.defining_unit << ")\n";
        for (const UnitInfo& u : m.units) {
            std::string flags;
            if (u.flags == TX_FW_FLAG_REGISTRATION_UNIT)
                flags = " (registration unit)";
            else if (u.flags != TX_FW_FLAG_NONE)
                flags = " (flags " + std::to_string(u.flags) + ")";
            std::cout << "  unit: " << u.name << flags << "\n";
            for (const HeaderReferenceInfo& r : u.references)
                std::cout << "    header reference: " << r.declaration << " in " << r.header << "\n";
        }
        for (const FrameworkId& d : m.dependencies)
            std::cout << "  dependency: " << d.text << " " << hex_id(d.value) << "\n";
    }
    if (report.stop_count)
        std::cout << "framework assertions failed: " << report.stop_count << "\n";
    return true;
}

int cmd_info(const Options& o)
{
    Session s;
    std::string error;
    if (!open_session(o, s, error))
        return fail(error);
    Context& c = s.plugin->context();
    std::cout << "build: " << s.plugin->path() << "\n"
              << "generation: " << generation_name(c.generation) << " (interface version "
              << s.plugin->table().version << ")\n";
    if (!print_framework_module(*s.plugin, error))
        return fail(error);
    for (const auto& [id, reg] : c.shaders) {
        std::cout << "shader: plug-in id " << id << "\n"
                  << "  display name: " << reg.name << "\n"
                  << "  description: " << reg.description << "\n"
                  << "  info flags: " << reg.info << "\n"
                  << "  disk level: " << reg.disk_level << "\n"
                  << "  registered for interface version: " << reg.api_version << "\n";
    }
    std::cout << "parameters (id, name, type = default of a new shader):\n";
    std::string mismatches;
    for (const ParamDecl& p : s.description->params) {
        std::cout << "  " << p.id << " " << p.name << " " << param_type_name(p.type);
        for (const auto& [label, v] : p.values)
            std::cout << " " << label << "=" << v;
        std::cout << " = " << format_value(p, s.shader->container()) << "\n";
        if (const std::string m = type_mismatch(p, s.shader->container()); !m.empty())
            mismatches += (mismatches.empty() ? "" : "; ") + m;
    }
    // The shader reads each parameter as the type its Init stored, so a
    // description that declares another type misleads every setting of it.
    if (!mismatches.empty())
        return fail(o.build + ": the description '" + s.description->name +
                    "' does not match the shader's defaults: " + mismatches);
    return 0;
}

int cmd_render(const Options& o)
{
    if (o.output.empty())
        return fail("render needs -o FILE.png");
    if (!o.rest.empty())
        return fail("unexpected argument '" + o.rest[0] + "'");
    Session s;
    std::string error;
    if (!open_session(o, s, error))
        return fail(error);
    // Check the output before the work, so that a bad path costs nothing.
    if (std::FILE* f = std::fopen(o.output.c_str(), "ab"))
        std::fclose(f);
    else
        return fail(o.output + ": cannot write");

    const bool terminal = isatty(fileno(stderr)) != 0;
    const auto t0 = std::chrono::steady_clock::now();
    bool shown = false;
    auto progress = [&](double done) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!terminal || (secs < 1.0 && !shown))
            return;
        shown = true;
        std::fprintf(stderr, "\rrendering %3d%%", static_cast<int>(done * 100.0));
        std::fflush(stderr);
    };
    Image img;
    if (!render(*s.shader, o.render, img, error, progress))
        return fail(error);
    if (shown)
        std::fprintf(stderr, "\rrendering 100%%\n");
    if (!write_png(img, o.output, error))
        return fail(error);
    char hash[32];
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(image_hash(img)));
    std::cout << "wrote " << o.output << " (" << img.width << "x" << img.height << ", pixel hash " << hash << ")\n";
    return 0;
}

void print_colour(const tx_vector& p, const tx_vector& c)
{
    std::printf("%a %a %a -> %a %a %a  (%.17g %.17g %.17g)\n", p.x, p.y, p.z, c.x, c.y, c.z, c.x, c.y, c.z);
}

int cmd_sample(const Options& o)
{
    // Check every point before the build is loaded.
    std::vector<tx_vector> points;
    auto add_points = [&](const std::vector<std::string>& words, const std::string& where, std::string& error) {
        if (words.size() % 3 != 0) {
            error = where + ": expected points as X Y Z, got " + std::to_string(words.size()) + " numbers";
            return false;
        }
        for (size_t i = 0; i < words.size(); i += 3) {
            tx_vector p;
            if (!parse_real(words[i], p.x) || !parse_real(words[i + 1], p.y) || !parse_real(words[i + 2], p.z)) {
                error = where + ": '" + words[i] + " " + words[i + 1] + " " + words[i + 2] + "' is not a point X Y Z";
                return false;
            }
            points.push_back(p);
        }
        return true;
    };
    std::string error;
    if (!o.rest.empty()) {
        if (!add_points(o.rest, "arguments", error))
            return fail(error);
    } else {
        std::string line;
        int n = 0;
        while (std::getline(std::cin, line)) {
            ++n;
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            if (words.empty())
                continue;
            if (words.size() != 3)
                return fail("standard input line " + std::to_string(n) + ": expected X Y Z");
            if (!add_points(words, "standard input line " + std::to_string(n), error))
                return fail(error);
        }
    }
    Session s;
    if (!open_session(o, s, error))
        return fail(error);
    const tx_init_render irs{sizeof(tx_init_render), 1, o.render.time, 1, 1};
    const int32_t ready = s.shader->init_render(irs);
    if (ready != TX_INITRENDER_OK) {
        s.shader->free_render();
        return fail("the shader could not prepare its render (InitRender answered " + std::to_string(ready) + ")");
    }
    tx_volume_data vd{o.world, {0, 0, 1}};
    for (const tx_vector& p : points) {
        tx_channel_data cd{};
        cd.p = p;
        cd.t = o.render.time;
        cd.vd = o.has_world ? &vd : nullptr;
        print_colour(p, s.shader->output(cd));
    }
    s.shader->free_render();
    return 0;
}

}  // namespace

int run_validate(const std::string& build);

int run_cli(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::cerr << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string& cmd = args[0];
    if (cmd != "info" && cmd != "render" && cmd != "sample" && cmd != "validate") {
        std::cerr << "shaderhost: unknown command '" << cmd << "'\n" << kUsage;
        return 2;
    }
    if (args.size() < 2 || args[1].empty() || args[1][0] == '-')
        return fail(cmd + " needs a BUILD file");
    Options o;
    o.build = args[1];
    std::string error;
    if (!parse_options(args, 2, o, error))
        return fail(error);
    if (cmd == "info")
        return cmd_info(o);
    if (cmd == "render")
        return cmd_render(o);
    if (cmd == "sample")
        return cmd_sample(o);
    return run_validate(o.build);
}

}  // namespace shost
