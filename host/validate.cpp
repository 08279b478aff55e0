// shaderhost validate BUILD [--threads N]: works a build the way a careful
// host might and a careless one would, and prints one line per check
// ("ok   NAME", "FAIL NAME: why", or "skip NAME: why" for a check that
// --threads 1 leaves out).  --threads N caps the threads of every render.  Exits 0 when every check passed, 1 otherwise, 2 when
// the command itself is wrong.
//
// Where processes can be forked, each check runs in a child of its own, so
// that a build that crashes or hangs fails that check and the next ones
// still run.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "cli.h"
#include "host.h"
#include "text.h"
#include "validate_checks.h"

namespace shost {

namespace {

// A check that has not finished after this long counts as hung.  Emulated
// 32-bit runs are many times slower than native ones, hence the margin.
constexpr unsigned kCheckSeconds = 600;

void report(const std::string& name, bool ok, const std::string& why)
{
    if (ok)
        std::printf("ok   %s\n", name.c_str());
    else
        std::printf("FAIL %s: %s\n", name.c_str(), why.empty() ? "no reason given" : printable(why).c_str());
    std::string lost;  // reported once, at the end
    flush_standard_output(lost);
}

// The check's outcome, with an exception counted as a failure.
bool run_check(const ValidationCheck& check, const std::string& build, std::string& why)
{
    try {
        return check.run(build, why);
    } catch (const std::exception& e) {
        why = std::string("exception: ") + e.what();
    } catch (...) {
        why = "unknown exception";
    }
    return false;
}

bool run_here(const ValidationCheck& check, const std::string& build)
{
    std::string why;
    const bool ok = run_check(check, build, why);
    report(check.name, ok, why);
    return ok;
}

#if !defined(_WIN32)
// The child runs the check and sends its outcome through a pipe: "1" or
// "0" followed by the reason.  It ends with exit(), so that a sanitizer's
// report at exit shows in its status.
bool run_isolated(const ValidationCheck& check, const std::string& build)
{
    int fds[2];
    std::fflush(stdout);
    std::fflush(stderr);
    if (pipe(fds) != 0)
        return run_here(check, build);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return run_here(check, build);
    }
    if (child == 0) {
        close(fds[0]);
        alarm(kCheckSeconds);
        std::string why;
        const bool ok = run_check(check, build, why);
        const std::string message = (ok ? "1" : "0") + why;
        for (size_t done = 0; done < message.size();) {
            const ssize_t n = write(fds[1], message.data() + done, message.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
        std::exit(ok ? 0 : 1);
    }
    close(fds[1]);
    std::string message;
    char buf[512];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0)
            message.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            report(check.name, false, std::string("lost the check's process: ") + std::strerror(errno));
            return false;
        }
    const bool answered = !message.empty();
    const bool passed = answered && message[0] == '1';
    const std::string why = answered ? message.substr(1) : std::string();
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (sig == SIGALRM)
            report(check.name, false, "no answer after " + std::to_string(kCheckSeconds) + " s");
        else
            report(check.name, false, "crashed (signal " + std::to_string(sig) + ", " + strsignal(sig) + ")");
        return false;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (answered && code == (passed ? 0 : 1)) {
        report(check.name, passed, why);
        return passed;
    }
    report(check.name, false,
           "the check's process ended with status " + std::to_string(code) +
               (answered ? std::string(" after ") + (passed ? "passing" : "failing: " + why) : std::string()) +
               " (see its report above)");
    return false;
}
#endif

bool run_check(const ValidationCheck& check, const std::string& build)
{
#if defined(_WIN32)
    return run_here(check, build);
#else
    return run_isolated(check, build);
#endif
}

}  // namespace

int run_validate(const std::string& build, unsigned threads)
{
    set_validation_threads(threads);
    if (!generation_of(build)) {
        std::cerr << "shaderhost: " << build << ": not a build (expected a .cdl, .cdl64 or .xdl64 file)\n";
        return 2;
    }
    // Without a build that starts, the other checks have nothing to work.
    const ValidationCheck loads{"load-start", check_loads};
    if (!run_check(loads, build))
        return 1;
    int failed = 0, skipped = 0, total = 1;
    for (const ValidationCheck& check : validation_checks(build)) {
        ++total;
        if (check.needs_threads && threads == 1) {
            std::printf("skip %s: needs several threads, and --threads is 1\n", check.name.c_str());
            ++skipped;
            continue;
        }
        if (!run_check(check, build))
            ++failed;
    }
    // A report that did not reach standard output is no pass.
    std::string lost;
    if (!flush_standard_output(lost)) {
        std::fprintf(stderr, "shaderhost: validate %s: %s\n", printable(build).c_str(), lost.c_str());
        return 2;
    }
    if (skipped)
        std::fprintf(stderr, "shaderhost: validate %s: %d of %d checks failed, %d skipped\n", build.c_str(), failed,
                     total, skipped);
    else
        std::fprintf(stderr, "shaderhost: validate %s: %d of %d checks failed\n", build.c_str(), failed, total);
    return failed ? 1 : 0;
}

}  // namespace shost
