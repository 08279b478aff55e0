// shaderhost validate against builds that each carry one known fault
// (tests/broken_builds.cmake): each fails exactly the check that names its
// fault, with a reason that says what is wrong, and the real builds pass
// every check.
#include <map>
#include <sstream>

#include "broken_builds.h"
#include "support.h"

using namespace txtest;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The lines of validate's report that do not start with "ok   ".
std::vector<std::string> failures(const std::string& report)
{
    std::vector<std::string> out;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("ok   ", 0) != 0)
            out.push_back(line);
    return out;
}

}  // namespace

TEST(Validate, EachBrokenBuildFailsTheCheckThatNamesItsFault)
{
    const struct {
        const char* check;
        const char* says;
        // A sanitizer stops the faulty build itself (a call on a null
        // pointer), before the check can say why: then only the check's
        // name is certain.
        bool sanitizer_stops;
    } none{nullptr, nullptr, false};
    const std::map<std::string, decltype(none)> expected = {
        {"free_render_keeps_pointer",
         {"free-render-forgets-gradients",
          "the second FreeRender called Gradient::FreeRender on the gradient that TINTAXIS_GRADIENT_Y held before",
          false}},
        {"output_checks_two_pointers",
         {"output-null-gradient", "after an InitRender without TINTAXIS_GRADIENT_Z called the host", true}},
        {"misspelt_dependency",
         {"module-declaration", "dependency 2 is \"net.host.mesh_misk.framework\", not \"net.host.mesh_misc.framework\"",
          false}},
        {"wrong_module_id", {"module-declaration", "the module's id is \"1029015\", not \"1029051\"", false}},
        {"default_of_wrong_type",
         {"param-types", "TINTAXIS_MODE (1012) is declared long, but the shader's Init stores a real under it", false}},
    };
    std::vector<std::pair<std::string, decltype(none)>> cases;
    for (const std::string& b : builds())
        cases.push_back({b, none});
    for (const BrokenBuild* b = kBrokenBuilds; b->fault; ++b) {
        const auto e = expected.find(b->fault);
        ASSERT_NE(e, expected.end()) << "no expectation for the broken build " << b->fault;
        cases.push_back({b->path, e->second});
    }
    for (const auto& [build, want] : cases) {
        SCOPED_TRACE(build);
        const CommandRun r = run_shaderhost({"validate", build});
        const std::vector<std::string> failed = failures(r.out);
        if (!want.check) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_TRUE(failed.empty()) << r.out;
            // The checks that the broken builds need have run.
            for (const auto& [fault, e] : expected)
                EXPECT_NE(r.out.find(std::string("ok   ") + e.check + "\n"), std::string::npos) << e.check;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        ASSERT_EQ(failed.size(), 1u) << r.out;
        const std::string head = std::string("FAIL ") + want.check + ": ";
        EXPECT_EQ(failed[0].rfind(head, 0), 0u) << failed[0];
        if (!(kSanitized && want.sanitizer_stops)) {
            EXPECT_NE(failed[0].find(want.says), std::string::npos) << failed[0];
        }
    }
}

// With --threads 1 every check renders on one thread, and the check that
// needs several is reported as skipped, never as passed.
TEST(Validate, OneThreadSkipsTheParallelCheckAndSaysSo)
{
    for (const std::string& build : builds()) {
        SCOPED_TRACE(build);
        const CommandRun r = run_shaderhost({"validate", build, "--threads", "1"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(failures(r.out), std::vector<std::string>{"skip parallel-output: needs several threads, and --threads is 1"})
            << r.out;
        EXPECT_EQ(r.out.find("ok   parallel-output"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(", 1 skipped"), std::string::npos) << r.err;
    }
}
