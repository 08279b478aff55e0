/*
 * Runs one shaderhost command from its arguments. run_cli hands them to run_command, which matches
 * the first word against the command table, takes the second as BUILD, and lets parse_options
 * collect the options that command allows into Options before calling info, render, sample or
 * validate. Each command opens a session on the build with the --set values applied, and any
 * failure prints one "shaderhost: " line to standard error and returns status 2. Render checks
 * where its PNG will go before it does the work, and writes the image through a temporary file.
 * Sample colours points between InitRender and FreeRender, and standard output is flushed after
 * every command.
 */
#include "cli.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
// These map the POSIX names onto the Windows runtime, so cmd_render's terminal check builds on
// both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "host.h"
#include "modules.h"
#include "output_file.h"
#include "params.h"
#include "render.h"
#include "session.h"
#include "text.h"

namespace shost {

namespace fs = std::filesystem;

// Printed to standard error with no arguments (status 2), with -h or --help (status 0), and after
// an unknown command.
constexpr const char* kUsage =
    "usage:\n"
    "  shaderhost info BUILD\n"
    "  shaderhost render BUILD -o FILE.png [--size WxH] [--samples N] [--object plane|sphere]\n"
    "                                      [--time T] [--threads N] [--set NAME=VALUE ...]\n"
    "  shaderhost sample BUILD [--set NAME=VALUE ...] [--time T] [--world X,Y,Z] [X Y Z ...]\n"
    "     (without points on the command line, reads 'X Y Z' lines from standard input)\n"
    "  shaderhost validate BUILD [--threads N]\n";

// The longest line that sample reads from standard input.
constexpr size_t kMaxInputLine = 4096;
// The upper bound parse_options puts on --threads; anything outside 1..1024 is refused.
constexpr int kMaxThreads = 1024;

namespace {

// Filled by run_command and parse_options. The settings stay unparsed text until open_session
// applies them in command-line order. rest holds sample's point words, and render also carries the
// time and thread count that sample and validate use.
struct Options {
    std::string build;
    std::vector<std::string> sets;
    std::vector<std::string> rest;
    std::string output;
    RenderSettings render;
    bool has_world = false;
    tx_vector world{0, 0, 0};
};

// Every error path returns through here, so each failure is one line and status 2; callers write
// "return fail(...)".
int fail(const std::string& message)
{
    std::cerr << "shaderhost: " << printable(message) << "\n";
    return 2;
}

// Only plain digits are accepted, so there is no sign, blank or '+', and at most 10 of them fit in
// long long without overflow in stoll. For example, "0" is refused when lo is 1, and "1024" passes
// for --threads. The cast to int is exact while hi fits in int.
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

// Why a word is no number: too long, or not one.
std::string not_a_number(const std::string& word)
{
    // Words longer than kMaxNumberText get their own message, so a long but otherwise valid number
    // is not reported as "not a number".
    if (word.size() > kMaxNumberText)
        return "'" + shown(word) + "' is too long for a number (at most " + std::to_string(kMaxNumberText) +
               " characters)";
    return "'" + shown(word) + "' is not a number";
}

// The options of each command, as the command line gives them.
enum class Opt { Set, Output, Size, Samples, Object, Time, Threads, World };

struct OptionName {
    const char* name;
    Opt opt;
};
// The lookup is an exact string match, so "--set=A=1" is an unknown option rather than --set with
// a value. Both -o and --output mean Opt::Output.
constexpr OptionName kOptionNames[] = {
    {"--set", Opt::Set},         {"-o", Opt::Output},      {"--output", Opt::Output}, {"--size", Opt::Size},
    {"--samples", Opt::Samples}, {"--object", Opt::Object}, {"--time", Opt::Time},     {"--threads", Opt::Threads},
    {"--world", Opt::World},
};

struct Command {
    const char* name;
    std::vector<Opt> options;
    bool takes_numbers;  // sample's points
    const char* takes;   // what the command takes, for messages
};

// The takes text is appended in parentheses to every option error of that command.
const Command kCommands[] = {
    {"info", {}, false, "info takes only BUILD"},
    {"render", {Opt::Output, Opt::Size, Opt::Samples, Opt::Object, Opt::Time, Opt::Threads, Opt::Set}, false,
     "render takes BUILD and -o, --size, --samples, --object, --time, --threads, --set"},
    {"sample", {Opt::Set, Opt::Time, Opt::World}, true, "sample takes BUILD, --set, --time, --world and X Y Z points"},
    {"validate", {Opt::Threads}, false, "validate takes BUILD and --threads"},
};

// An argument that starts with '-' and is no number ("-1", "-inf", "-nan"
// are numbers).
bool is_option(const std::string& a)
{
    // A lone "-" is too short to be an option and so counts as an argument. Anything parse_real
    // accepts, such as "-1" or "-inf", is a sample point rather than an option.
    double ignored;
    return a.size() > 1 && a[0] == '-' && !parse_real(a, ignored);
}

// The options that the command takes; any other option and, but for
// sample's points, any other argument is an error.
bool parse_options(const Command& cmd, const std::vector<std::string>& args, size_t from, Options& o,
                   std::string& error)
{
    // Each option takes the next argument as its value even when it starts with '-', so "--set -x"
    // records "-x". A repeated option overwrites the earlier value, except --set, which
    // accumulates.
    for (size_t i = from; i < args.size(); ++i) {
        const std::string& a = args[i];
        // sample's point words are kept unchecked here; parse_points reads them later as numbers.
        if (!is_option(a)) {
            if (!cmd.takes_numbers) {
                error = "unexpected argument '" + shown(a) + "' (" + cmd.takes + ")";
                return false;
            }
            o.rest.push_back(a);
            continue;
        }
        const OptionName* known = nullptr;
        for (const OptionName& n : kOptionNames)
            if (a == n.name)
                known = &n;
        if (!known) {
            error = "unknown option '" + shown(a) + "' (" + cmd.takes + ")";
            return false;
        }
        // A known option that this command does not take gets a message of its own, distinct from
        // an unknown option.
        bool taken = false;
        for (Opt t : cmd.options)
            taken = taken || t == known->opt;
        if (!taken) {
            error = std::string(cmd.name) + " takes no option " + a + " (" + cmd.takes + ")";
            return false;
        }
        if (i + 1 >= args.size()) {
            error = "option " + a + " needs a value";
            return false;
        }
        const std::string& v = args[++i];
        switch (known->opt) {
        case Opt::Set:
            o.sets.push_back(v);
            break;
        case Opt::Output:
            o.output = v;
            break;
        case Opt::Size: {
            // The text is split at the first 'x': "640x480" gives 640 by 480. "640x" fails because
            // the empty height is refused, "0x10" fails because the width is below 1, and
            // "64x48x2" fails because "48x2" is not all digits.
            const size_t x = v.find('x');
            if (x == std::string::npos || !parse_int(v.substr(0, x), 1, kMaxImageSide, o.render.width) ||
                !parse_int(v.substr(x + 1), 1, kMaxImageSide, o.render.height)) {
                error = "bad --size '" + shown(v) + "': expected WxH, each 1.." + std::to_string(kMaxImageSide);
                return false;
            }
            break;
        }
        case Opt::Samples:
            if (!parse_int(v, 1, kMaxSamples, o.render.samples)) {
                error = "bad --samples '" + shown(v) + "': expected 1.." + std::to_string(kMaxSamples);
                return false;
            }
            break;
        case Opt::Threads: {
            int n = 0;
            if (!parse_int(v, 1, kMaxThreads, n)) {
                error = "bad --threads '" + shown(v) + "': expected 1.." + std::to_string(kMaxThreads);
                return false;
            }
            // n lies in 1..kMaxThreads here, so the conversion keeps its value.
            o.render.threads = static_cast<unsigned>(n);
            break;
        }
        case Opt::Object:
            if (v == "plane")
                o.render.object = RenderObject::Plane;
            else if (v == "sphere")
                o.render.object = RenderObject::Sphere;
            else {
                error = "unknown --object '" + shown(v) + "': expected plane or sphere";
                return false;
            }
            break;
        case Opt::Time:
            // Any real, NaN and infinity too: how the shader takes them is
            // worth trying.
            if (!parse_real(v, o.render.time)) {
                error = "bad --time: " + not_a_number(v);
                return false;
            }
            break;
        case Opt::World:
            // has_world is what later makes sample pass volume data to the shader; without --world
            // it passes none.
            if (!parse_vector(v, o.world)) {
                error = "bad --world '" + shown(v) + "': expected X,Y,Z";
                return false;
            }
            o.has_world = true;
            break;
        }
    }
    return true;
}

// A started build with one new shader whose parameters carry the settings.
bool open_session(const Options& o, Session& s, std::string& error)
{
    // The qualified call reaches the namespace-level open_session with default LoadOptions; this
    // overload only unpacks Options.
    return shost::open_session(o.build, LoadOptions{}, o.sets, s, error);
}

// Every generation other than R13 is shown as R20.
const char* generation_name(Generation g) { return g == Generation::R13 ? "R13" : "R20"; }

// The framework module that an R20 build declares: its id, units, header
// references and dependency ids.  An R13 build declares none.
bool print_framework_module(const Plugin& p, std::string& error)
{
    // An R13 build that still exports the framework binary symbol is treated as an error, not as
    // having no framework module.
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
        std::cout << "framework module: " << printable(m.id) << " (defined by " << printable(m.defining_unit) << ")\n";
        for (const UnitInfo& u : m.units) {
            std::string flags;
            // A unit whose flags are exactly the registration flag gets a label, any other nonzero
            // flags are printed as a number, and none prints nothing.
            if (u.flags == TX_FW_FLAG_REGISTRATION_UNIT)
                flags = " (registration unit)";
            else if (u.flags != TX_FW_FLAG_NONE)
                flags = " (flags " + std::to_string(u.flags) + ")";
            std::cout << "  unit: " << printable(u.name) << flags << "\n";
            for (const HeaderReferenceInfo& r : u.references)
                std::cout << "    header reference: " << printable(r.declaration) << " in " << printable(r.header) << "\n";
        }
        for (const FrameworkId& d : m.dependencies)
            std::cout << "  dependency: " << printable(d.text) << " " << hex_id(d.value) << "\n";
    }
    // Printed only when the framework reported failed assertions while the declaration was read.
    if (report.stop_count)
        std::cout << "framework assertions failed: " << report.stop_count << "\n";
    return true;
}

// The full listing is printed first; a description that disagrees with the shader's defaults, or a
// display name that is the default string, then turns the result into status 2 after everything
// has been shown.
int cmd_info(const Options& o)
{
    Session s;
    std::string error;
    if (!open_session(o, s, error))
        return fail(error);
    Context& c = s.plugin->context();
    std::cout << "build: " << printable(s.plugin->path()) << "\n"
              << "generation: " << generation_name(c.generation) << " (interface version "
              << s.plugin->table().version << ")\n";
    if (!print_framework_module(*s.plugin, error))
        return fail(error);
    bool default_name = false;
    for (const auto& [id, reg] : c.shaders) {
        std::cout << "shader: plug-in id " << id << "\n"
                  << "  display name: " << printable(reg.name) << "\n"
                  << "  description: " << printable(reg.description) << "\n"
                  << "  info flags: " << reg.info << "\n"
                  << "  disk level: " << reg.disk_level << "\n"
                  << "  registered for interface version: " << reg.api_version << "\n";
        // Set when any registered shader's name handle points at the context's own default string.
        default_name = default_name || reg.name_handle == &c.default_string;
    }
    std::cout << "parameters (id, name, type = default of a new shader):\n";
    std::string mismatches;
    for (const ParamDecl& p : s.description->params) {
        std::cout << "  " << p.id << " " << p.name << " " << param_type_name(p.type);
        for (const auto& [label, v] : p.values)
            std::cout << " " << label << "=" << v;
        // g is null for non-gradient parameters, and also when the container holds no gradient
        // under a gradient id; both fall back to the one-line format_value.
        const tx_gradient* g = p.type == ParamType::Gradient ? s.shader->container().get_gradient(p.id) : nullptr;
        // Every mismatch is collected and joined with "; ", so one failure message names them all.
        if (const std::string m = type_mismatch(p, s.shader->container()); !m.empty())
            mismatches += (mismatches.empty() ? "" : "; ") + m;
        if (!g) {
            std::cout << " = " << format_value(p, s.shader->container()) << "\n";
            continue;
        }
        std::cout << " = " << g->knots.size() << (g->knots.size() == 1 ? " knot\n" : " knots\n");
        for (const std::string& k : describe_knots(*g, c.generation))
            std::cout << "    " << k << "\n";
    }
    // The shader reads each parameter as the type its Init stored, so a
    // description that declares another type misleads every setting of it.
    if (!mismatches.empty())
        return fail(s.plugin->path() + ": the description '" + s.description->name +
                    "' does not match the shader's defaults: " + mismatches);
    if (default_name)
        return fail(s.plugin->path() + ": the display name is the host's default string '" + c.default_string.text +
                    "': the string table has no string 0");
    return 0;
}

// Whether a path names the same file as another or lies inside a folder;
// both are compared as the file system resolves them.
bool same_file(const fs::path& a, const fs::path& b)
{
    // fs::equivalent fails with an error when either path does not exist yet, so the comparison of
    // weakly canonical forms still catches the build's own path written another way.
    std::error_code ec;
    if (fs::equivalent(a, b, ec))
        return true;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec)
        return false;
    const fs::path cb = fs::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// The result is true only when the file has at least one component beyond the folder. For example,
// with the folder /a/res, /a/res/x.png is inside, while /a/res itself and /a/resx.png are not.
bool inside(const fs::path& file, const fs::path& folder)
{
    std::error_code ec;
    const fs::path f = fs::weakly_canonical(file, ec);
    if (ec)
        return false;
    const fs::path d = fs::weakly_canonical(folder, ec);
    // An empty folder path would match every file, so it is refused.
    if (ec || d.empty())
        return false;
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
        if (di->empty() && std::next(di) == d.end())
            break;  // a trailing separator
        if (fi == f.end() || *fi != *di)
            return false;
    }
    return fi != f.end();
}

// The build and its resource are what the host runs: an output never
// replaces them.
bool output_allowed(Plugin& plugin, const std::string& output, std::string& error)
{
    const fs::path out(output);
    if (same_file(out, plugin.path())) {
        error = output + ": is the build itself; choose another output file";
        return false;
    }
    // The folders are the "res" folder next to the build plus the folder of each live resource,
    // read while object_mutex is held.
    std::vector<fs::path> folders{fs::path(plugin.path()).parent_path() / "res"};
    Context& c = plugin.context();
    {
        std::lock_guard<std::mutex> lock(c.object_mutex);
        for (const tx_resource* r : c.live_resources)
            folders.push_back(r->content.folder);
    }
    for (const fs::path& f : folders)
        if (inside(out, f)) {
            error = output + ": lies in the build's resource folder " + f.string() + "; choose another output file";
            return false;
        }
    return true;
}

int cmd_render(const Options& o)
{
    // This is checked before the build is loaded, so a missing -o costs no load.
    if (o.output.empty())
        return fail("render needs -o FILE.png");
    Session s;
    std::string error;
    if (!open_session(o, s, error))
        return fail(error);
    if (!output_allowed(*s.plugin, o.output, error))
        return fail(error);
    // The output's temporary file is made before the work, so that a bad
    // path costs nothing; the image replaces the target only when it is
    // written whole.
    OutputFile out;
    if (!out.open(o.output, error))
        return fail(error);

    // Progress shows only on a terminal and only after the first second; once shown, it keeps
    // updating. For example, a render that takes 0.4 s prints nothing.
    const bool terminal = isatty(fileno(stderr)) != 0;
    const auto t0 = std::chrono::steady_clock::now();
    bool shown_progress = false;
    auto progress = [&](double done) {
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!terminal || (secs < 1.0 && !shown_progress))
            return;
        shown_progress = true;
        std::fprintf(stderr, "\rrendering %3d%%", static_cast<int>(done * 100.0));
        std::fflush(stderr);
    };
    Image img;
    if (!render(*s.shader, o.render, img, error, progress))
        return fail(error);
    // The final line is printed only when progress was shown, so the terminal line it started is
    // closed.
    if (shown_progress)
        std::fprintf(stderr, "\rrendering 100%%\n");
    // The || short-circuits, so commit runs only after the whole image has been encoded; a failed
    // encode never replaces the target.
    if (!encode_png(img, out.file(), o.output, error) || !out.commit(error))
        return fail(error);
    char hash[32];
    // The 64-bit hash is printed as 16 zero-padded hex digits.
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(image_hash(img)));
    std::cout << "wrote " << printable(o.output) << " (" << img.width << "x" << img.height << ", pixel hash " << hash
              << ")\n";
    return 0;
}

// One line: the point and its colour, each exactly.  False when standard
// output fails.
bool print_colour(const tx_vector& p, const tx_vector& c)
{
    // Each number is printed with real_text in its 'a' form and again in its 'g' form. errno is
    // cleared so that the caller's system_reason(errno) reflects only this write.
    const std::string line = real_text(p.x, 'a') + " " + real_text(p.y, 'a') + " " + real_text(p.z, 'a') + " -> " +
                             real_text(c.x, 'a') + " " + real_text(c.y, 'a') + " " + real_text(c.z, 'a') + "  (" +
                             real_text(c.x, 'g') + " " + real_text(c.y, 'g') + " " + real_text(c.z, 'g') + ")\n";
    errno = 0;
    return std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && !std::ferror(stdout);
}

// Points from words, three to a point; false with a message naming where.
bool parse_points(const std::vector<std::string>& words, const std::string& where, std::vector<tx_vector>& points,
                  std::string& error)
{
    // The count is checked before any word, so 4 words report "got 4 numbers" even if none of them
    // is a number.
    if (words.size() % 3 != 0) {
        error = where + ": expected points as X Y Z, got " + std::to_string(words.size()) + " numbers";
        return false;
    }
    for (size_t i = 0; i < words.size(); i += 3) {
        tx_vector p;
        double* xyz[] = {&p.x, &p.y, &p.z};
        for (size_t k = 0; k < 3; ++k)
            if (!parse_real(words[i + k], *xyz[k])) {
                error = where + ": " + not_a_number(words[i + k]) + " (expected a point X Y Z)";
                return false;
            }
        points.push_back(p);
    }
    return true;
}

// Lines of standard input, read in blocks straight from its descriptor;
// before a read that may wait, standard output is flushed, so that each
// colour shows as soon as the input behind it has been read (and a failed
// flush ends the reading).
class InputLines {
public:
    // False at the end of the input; false with a message when a line is
    // too long or the input cannot be read.
    bool next(std::string& line, std::string& error)
    {
        line.clear();
        for (;;) {
            if (pos_ == end_) {
                if (eof_) {
                    if (line.empty())
                        return false;
                    // The last line is counted only when it holds text; an empty tail at end of
                    // input ends the reading.
                    ++number_;  // a last line without its newline
                    return true;
                }
                errno = 0;
                // Flushing before a read that may block lets the colours of earlier lines appear
                // while the program waits for more input.
                if (std::fflush(stdout) != 0) {
                    error = "standard output: write failed: " + system_reason(errno);
                    return false;
                }
                if (!fill(error))
                    return false;
                continue;
            }
            const char* start = buf_ + pos_;
            const void* nl = std::memchr(start, '\n', end_ - pos_);
            const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : end_ - pos_;
            // The limit counts the bytes before the newline, including a '\r'. A line of 4097
            // bytes fails here, and its number is number_ + 1 because it has not been counted yet.
            if (line.size() + n > kMaxInputLine) {
                error = "standard input line " + std::to_string(number_ + 1) + " is longer than " +
                        std::to_string(kMaxInputLine) + " bytes";
                return false;
            }
            line.append(start, n);
            pos_ += n;
            if (nl) {
                ++pos_;
                ++number_;
                // A CRLF line ending is stripped to its text.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                return true;
            }
        }
    }
    int number() const { return number_; }

private:
    // A read interrupted by a signal (EINTR) is retried. A zero-byte read marks the end of input
    // and empties the buffer, so next sees pos_ == end_ with eof_ set.
    bool fill(std::string& error)
    {
        for (;;) {
#if defined(_WIN32)
            const int n = _read(0, buf_, sizeof buf_);
#else
            const ssize_t n = read(0, buf_, sizeof buf_);
#endif
            if (n > 0) {
                pos_ = 0;
                end_ = static_cast<size_t>(n);
                return true;
            }
            if (n == 0) {
                eof_ = true;
                pos_ = end_ = 0;
                return true;
            }
            if (errno != EINTR) {
                error = "standard input: cannot read: " + system_reason(errno);
                return false;
            }
        }
    }
    // With its 64 KiB buffer, cmd_sample creates the reader with make_unique, so it lies on the
    // heap.
    char buf_[65536];
    size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    int number_ = 0;
};

int cmd_sample(const Options& o)
{
    // Points on the command line are checked before the build is loaded;
    // points on standard input are read, one line at a time, after it.
    std::vector<tx_vector> points;
    std::string error;
    if (!o.rest.empty() && !parse_points(o.rest, "arguments", points, error))
        return fail(error);
    Session s;
    if (!open_session(o, s, error))
        return fail(error);
    // InitRender is called once with the --time value before any point is coloured. A refusal
    // still gets free_render before the failure.
    const tx_init_render irs{sizeof(tx_init_render), 1, o.render.time, 1, 1};
    const int32_t ready = s.shader->init_render(irs);
    if (ready != TX_INITRENDER_OK) {
        s.shader->free_render();
        return fail("the shader could not prepare its render (InitRender answered " + std::to_string(ready) + ")");
    }
    // This volume data is passed only with --world; otherwise cd.vd is null.
    tx_volume_data vd{o.world, {0, 0, 1}};
    auto colour = [&](const tx_vector& p) {
        tx_channel_data cd{};
        cd.p = p;
        cd.t = o.render.time;
        cd.vd = o.has_world ? &vd : nullptr;
        if (print_colour(p, s.shader->output(cd)))
            return true;
        // errno here is the value print_colour left after its write.
        error = "standard output: write failed: " + system_reason(errno);
        return false;
    };
    bool ok = true;
    if (!o.rest.empty()) {
        for (size_t i = 0; ok && i < points.size(); ++i)
            ok = colour(points[i]);
    } else {
#if defined(_WIN32)
        _setmode(0, _O_BINARY);
#endif
        auto input = std::make_unique<InputLines>();
        std::string line;
        // Blank lines are skipped but still counted, so the line numbers in messages match the
        // input.
        while (ok && input->next(line, error)) {
            std::istringstream in(line);
            std::vector<std::string> words;
            for (std::string w; in >> w;)
                words.push_back(w);
            if (words.empty())
                continue;
            const std::string where = "standard input line " + std::to_string(input->number());
            points.clear();
            if (words.size() != 3) {
                error = where + ": expected X Y Z";
                ok = false;
            } else {
                ok = parse_points(words, where, points, error) && colour(points[0]);
            }
        }
        // next returns false both at the end of input and on an error, and only a non-empty error
        // tells the two apart.
        ok = ok && error.empty();
    }
    // FreeRender runs on success and on failure alike, once InitRender has succeeded.
    s.shader->free_render();
    return ok ? 0 : fail(error);
}

}  // namespace

namespace {
// The first cause is kept, so a later flush that fails without setting errno still reports why
// output first failed.
int g_output_errno = 0;  // why standard output first failed
}

// errno is read after cout.flush and again after fflush, and the first nonzero value wins, because
// either layer may be the one that hit the write error.
bool flush_standard_output(std::string& error)
{
    errno = 0;
    std::cout.flush();
    int why = errno;
    const bool flushed = std::fflush(stdout) == 0;
    if (!why)
        why = errno;
    if (flushed && !std::ferror(stdout) && std::cout.good())
        return true;
    if (why && !g_output_errno)
        g_output_errno = why;
    error = "standard output: write failed: " + system_reason(g_output_errno);
    return false;
}

int run_validate(const std::string& build, unsigned threads);

namespace {

// BUILD must be present, non-empty and not an option. Every command but info, render and sample
// falls through to validate, the only one left in the table.
int run_command(const std::vector<std::string>& args)
{
    if (args.empty() || args[0] == "-h" || args[0] == "--help") {
        std::cerr << kUsage;
        return args.empty() ? 2 : 0;
    }
    const Command* cmd = nullptr;
    for (const Command& c : kCommands)
        if (args[0] == c.name)
            cmd = &c;
    if (!cmd) {
        std::cerr << "shaderhost: unknown command '" << shown(args[0]) << "'\n" << kUsage;
        return 2;
    }
    const std::string name = cmd->name;
    if (args.size() < 2 || args[1].empty() || is_option(args[1]))
        return fail(name + " needs a BUILD file");
    Options o;
    o.build = args[1];
    std::string error;
    if (!parse_options(*cmd, args, 2, o, error))
        return fail(error);
    if (name == "info")
        return cmd_info(o);
    if (name == "render")
        return cmd_render(o);
    if (name == "sample")
        return cmd_sample(o);
    // validate takes its thread count from the render settings, which --threads fills.
    return run_validate(o.build, o.render.threads);
}

}  // namespace

// A flush failure changes the status only after success, so a failed command keeps its own status
// and its one message.
int run_cli(const std::vector<std::string>& args)
{
    const int status = run_command(args);
    std::string error;
    // A command that failed has said why already.
    if (!flush_standard_output(error) && status == 0)
        return fail(error);
    return status;
}

}  // namespace shost
