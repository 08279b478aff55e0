// Loading a dynamic library and finding its symbols, on Linux and Windows.
#pragma once

#include <string>

namespace shost {

// Null with a message when the file is missing or is no loadable library.
void* open_library(const std::string& path, std::string& error);
void* find_symbol(void* library, const char* name);
void close_library(void* library);

}  // namespace shost
