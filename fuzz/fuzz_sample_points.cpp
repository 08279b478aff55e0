// The parsing of sample points and of the numbers inside every value.
//
// First byte even: a shaderhost command line.  Bit 1 picks sample or render;
// the text up to the first \x01 holds the arguments after BUILD, one a line,
// the text after it stands for standard input.  BUILD does not exist, so the
// command ends at the first error: a point, an option or the missing build;
// sample loads the build before it reads standard input, so it never reads
// it here.
// Properties: no crash, exit status 2, one message line naming the program.
//
// First byte odd: the rest is one value for parse_real, parse_vector and
// parse_gradient.  Properties: a refusal leaves the output untouched; an
// accepted number reads back from its %.17g text bit for bit (NaN: as a NaN
// of the same sign); blanks around a number change nothing; a gradient has
// one knot per ';'-separated item, indexed in order.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "fuzz_support.h"
#include "params.h"

using namespace shost;
using txfuzz::bits;

namespace {

constexpr const char* kMissingBuild = "/nonexistent/tintaxis_fuzz/tintaxis.cdl64";

std::string g17(double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

bool same_value(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b) && std::signbit(a) == std::signbit(b);
    return bits(a) == bits(b);
}

void check_command_line(uint8_t mode, const std::string& input)
{
    const size_t split = input.find('\x01');
    const std::string arg_text = input.substr(0, split);
    const std::string stdin_text = split == std::string::npos ? std::string() : input.substr(split + 1);

    std::vector<std::string> args{(mode & 2) ? "render" : "sample", kMissingBuild};
    if (!arg_text.empty()) {
        std::istringstream in(arg_text);
        for (std::string a; std::getline(in, a);)
            args.push_back(a);
    }

    std::istringstream fake_stdin(stdin_text);
    std::ostringstream fake_stderr;
    std::streambuf* old_in = std::cin.rdbuf(fake_stdin.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(fake_stderr.rdbuf());
    const int status = run_cli(args);
    std::cin.rdbuf(old_in);
    std::cerr.rdbuf(old_err);
    std::cin.clear();

    const std::string said = fake_stderr.str();
    TXFUZZ_CHECK(status == 2, "exit status " + std::to_string(status) + ", said: " + said);
    TXFUZZ_CHECK(said.rfind("shaderhost: ", 0) == 0, "the message does not name the program: " + said);
    TXFUZZ_CHECK(said.find('\n') == said.size() - 1, "not one line: " + said);
}

void check_real(const std::string& text)
{
    double v = 12345.0;
    if (!parse_real(text, v)) {
        TXFUZZ_CHECK(bits(v) == bits(12345.0), "a refused number changed the output: '" + text + "'");
        return;
    }
    double again = 0.0;
    TXFUZZ_CHECK(parse_real(g17(v), again) && same_value(v, again), "'" + text + "' does not read back");
    double padded = 0.0;
    TXFUZZ_CHECK(parse_real(" \t" + text + "\t ", padded) && same_value(v, padded), "blanks changed '" + text + "'");
}

void check_vector(const std::string& text)
{
    tx_vector v{7.0, 8.0, 9.0};
    if (!parse_vector(text, v)) {
        TXFUZZ_CHECK(bits(v.x) == bits(7.0) && bits(v.y) == bits(8.0) && bits(v.z) == bits(9.0),
                     "a refused vector changed the output: '" + text + "'");
        return;
    }
    tx_vector again{};
    TXFUZZ_CHECK(parse_vector(g17(v.x) + "," + g17(v.y) + "," + g17(v.z), again) && same_value(v.x, again.x) &&
                     same_value(v.y, again.y) && same_value(v.z, again.z),
                 "'" + text + "' does not read back");
}

void check_gradient(const std::string& text)
{
    const Knot sentinel{{1, 2, 3}, 4, 5, 6, 7, 8};
    std::vector<Knot> knots{sentinel};
    std::string error;
    if (!parse_gradient(text, knots, error)) {
        TXFUZZ_CHECK(error.rfind("knot ", 0) == 0, "a refusal that names no knot: " + error);
        TXFUZZ_CHECK(knots.size() == 1 && knots[0].index == 7, "a refused gradient changed the output");
        return;
    }
    size_t items = 1;
    for (char c : text)
        items += c == ';';
    bool blank = true;
    for (char c : text)
        blank = blank && (c == ' ' || c == '\t');
    TXFUZZ_CHECK(knots.size() == (blank ? 0 : items), "'" + text + "' gave " + std::to_string(knots.size()) + " knots");
    for (size_t i = 0; i < knots.size(); ++i)
        TXFUZZ_CHECK(knots[i].index == static_cast<int32_t>(i), "knot indexes out of order");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if ((data[0] & 1) == 0) {
        check_command_line(data[0], rest);
        return 0;
    }
    check_real(rest);
    check_vector(rest);
    check_gradient(rest);
    return 0;
}
