#include "support/files.h"

#include <cstdio>
#include <stdexcept>

namespace corvella::test {

// One fread into a sized buffer: the fuzzer reads a whole image per input,
// and a byte-by-byte stream iterator dominated its time.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(in);
    return bytes;
}

}  // namespace corvella::test
