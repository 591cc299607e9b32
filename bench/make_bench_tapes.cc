// Usage: corvella_bench_tapes DIR — writes empty.tap, typical.tap and
// sixteen.tap into DIR.
#include <cstdio>
#include <string>

#include "bench_tapes.h"

namespace {

bool write(const std::string& path, const corvella::test::Bytes& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: corvella_bench_tapes DIR\n", stderr);
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = write(dir + "/empty.tap", {}) &&
                    write(dir + "/typical.tap", corvella::bench::typical_tape()) &&
                    write(dir + "/sixteen.tap", corvella::bench::sixteen_file_tape());
    return ok ? 0 : 1;
}
