// Loading a dynamic library and finding its symbols, on Linux and Windows.
#pragma once

#include <string>

namespace shost {

// Whether the file is a complete dynamic library for this platform: its
// headers describe this machine and word size, and every part they point
// to lies inside the file.  False with a message otherwise.
bool check_library_file(const std::string& path, std::string& error);

// Null with a message when the file is missing or is no loadable library;
// a file that check_library_file refuses is not handed to the system.
void* open_library(const std::string& path, std::string& error);
void* find_symbol(void* library, const char* name);
void close_library(void* library);

}  // namespace shost
