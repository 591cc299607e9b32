// The byte strings every test builds and compares: tapes, blocks, images.
#pragma once

#include <cstdint>
#include <vector>

namespace corvella::test {

using Bytes = std::vector<std::uint8_t>;

}  // namespace corvella::test
