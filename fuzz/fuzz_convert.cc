// Drives the real conversion (reader, writer, allocation, listing) on
// arbitrary tape bytes, plainly and with --boot's rewriting, and the
// cartridge reader and extraction on the same bytes read as an image, and
// stops on the first broken invariant.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "support/cartridge_model.h"
#include "support/invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const corvella::test::Bytes input(data, data + size);
    auto problems = corvella::test::check_conversion(input);
    for (const auto& p : corvella::test::check_boot_conversion(input)) {
        problems.push_back("--boot: " + p);
    }
    for (const auto& p : corvella::test::check_image_reading(input)) problems.push_back(p);
    if (!problems.empty()) {
        for (const auto& p : problems) std::fprintf(stderr, "invariant broken: %s\n", p.c_str());
        std::abort();
    }
    return 0;
}
