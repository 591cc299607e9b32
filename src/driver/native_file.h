// Paths as the system takes them. Arguments and paths are UTF-8 inside the
// program on every system; Windows gets them as wide strings.
#pragma once

#include <cstdio>
#include <string>

namespace corvella {

// Opens the file at a UTF-8 path for binary reading; null on failure.
std::FILE* open_for_reading(const char* path);

#ifdef _WIN32
std::wstring widen(const std::string& utf8);
std::string narrow(const std::wstring& wide);
#endif

}  // namespace corvella
