#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvella::test {

// The whole file; throws when it cannot be opened.
std::vector<std::uint8_t> read_file(const std::string& path);

}  // namespace corvella::test
