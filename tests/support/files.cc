#include "support/files.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace corvella::test {

// One fread into a sized buffer: the fuzzer reads a whole image per input,
// and a byte-by-byte stream iterator dominated its time.
Bytes read_file(const std::string& path) {
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) throw std::runtime_error("cannot open " + path);
    Bytes bytes;
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    std::fclose(in);
    return bytes;
}

std::string make_scratch_directory(const std::string& parent) {
    // create_directory fails for a name that exists: each folder is new.
    static std::random_device seed;
    static std::mt19937_64 random(seed());
    const auto base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto dir = base / ("corvella-test-" + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (std::filesystem::create_directory(dir, ec)) {
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return dir.generic_string();
        }
    }
    throw std::runtime_error("cannot create a scratch directory");
}

}  // namespace corvella::test
