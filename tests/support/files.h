#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

namespace corvella::test {

// The whole file; throws when it cannot be opened.
Bytes read_file(const std::string& path);

// Creates a new, empty folder under parent (by default the system's
// temporary folder) and returns its path with forward slashes.
std::string make_scratch_directory(const std::string& parent = "");

}  // namespace corvella::test
