/*
 * Implements a write-then-rename output file. open creates a uniquely named temporary file beside
 * the target and wraps it in a stdio stream; callers write through file(). commit flushes and
 * closes the stream, then renames the temporary file over the target. discard closes the stream
 * and deletes whatever temporary file remains, and the destructor calls it, so an object that is
 * never committed removes its temporary file. Every failure reports the target path and the
 * system's reason.
 */
#include "output_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace shost {

namespace {

// Shared by every OutputFile in the process. Together with the process id it makes each temporary
// name distinct, and because it is atomic, threads can open files at the same time without reusing
// a number.
std::atomic<unsigned> g_serial{0};

int process_id()
{
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// A new file, never one that exists already; -1 with errno on failure.
int create_new(const std::string& path)
{
#if defined(_WIN32)
    return _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    // O_EXCL makes creation fail with EEXIST when the name is taken, so an existing file is never
    // truncated. The 0666 mode is narrowed by the process umask.
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

bool replace_file(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // MoveFileExA reports failures through GetLastError rather than errno. This maps access-denied
    // to EACCES and every other failure to EIO, so system_reason has something to print.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

std::string system_reason(int error_number)
{
    // An errno of 0 means the failing call set no error, so a fixed text is used in place of
    // strerror(0).
    return error_number ? std::strerror(error_number) : "unknown reason";
}

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path, std::string& error)
{
    // Reopening first drops any stream and temporary file this object still holds.
    discard();
    path_ = path;
    int fd = -1;
    // Up to 100 names are tried, for example "out.png.1234-7.tmp". Only EEXIST (a taken name)
    // moves on to the next serial; any other error stops the loop at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp_ = path + "." + std::to_string(process_id()) + "-" + std::to_string(g_serial++) + ".tmp";
        errno = 0;
        fd = create_new(temp_);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = path + ": cannot write: " + system_reason(errno);
        temp_.clear();
        return false;
    }
#if defined(_WIN32)
    file_ = _fdopen(fd, "wb");
#else
    file_ = fdopen(fd, "wb");
#endif
    if (!file_) {
        // Saved because close and discard may overwrite errno.
        const int why = errno;
#if defined(_WIN32)
        _close(fd);
#else
        ::close(fd);
#endif
        // The descriptor is closed and file_ is null, so discard only removes the temporary file.
        discard();
        error = path + ": cannot write: " + system_reason(why);
        return false;
    }
    return true;
}

bool OutputFile::commit(std::string& error)
{
    if (!file_) {
        error = path_ + ": cannot write: the file is not open";
        return false;
    }
    errno = 0;
    // ferror also catches a write that failed earlier on the stream, not just a failed final
    // flush.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    int why = errno;
    const bool closed = std::fclose(file_) == 0;
    // When the flush left errno at 0, the reason from fclose is used instead.
    if (!why)
        why = errno;
    // fclose releases the stream even when it fails, so file_ is cleared before discard to keep it
    // from closing the stream twice.
    file_ = nullptr;
    if (!flushed || !closed) {
        error = path_ + ": write failed: " + system_reason(why);
        discard();
        return false;
    }
    errno = 0;
    if (!replace_file(temp_, path_)) {
        error = path_ + ": cannot replace it with " + temp_ + ": " + system_reason(errno);
        discard();
        return false;
    }
    // Once the rename succeeds, clearing temp_ keeps a later discard or the destructor from
    // removing anything under that name.
    temp_.clear();
    return true;
}

void OutputFile::discard()
{
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace shost
