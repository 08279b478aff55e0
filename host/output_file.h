// An output file that is written whole or not at all.
#pragma once

#include <cstdio>
#include <string>

namespace shost {

// Writes go to a new temporary file in the target's folder; commit renames
// it over the target.  Until then the target is untouched, and a file that
// is not committed is removed.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file; false with a message naming the target
    // and the system's reason.
    bool open(const std::string& path, std::string& error);
    std::FILE* file() const { return file_; }
    const std::string& path() const { return path_; }
    // Flushes and closes the temporary file and renames it over the target.
    bool commit(std::string& error);
    // Removes the temporary file.
    void discard();

private:
    std::string path_;
    std::string temp_;
    std::FILE* file_ = nullptr;
};

// The system's text for an errno value.
std::string system_reason(int error_number);

}  // namespace shost
