#include "bench_tapes.h"

namespace corvella::bench {

test::Bytes typical_tape() {
    return test::TapeBuilder()
        .file({.type = 0, .name = "loader", .parameter1 = 10}, test::pattern(400, 1))
        .file({.type = 3, .name = "screen", .parameter1 = 16384}, test::pattern(6912, 2))
        .file({.type = 3, .name = "game", .parameter1 = 24576}, test::pattern(40000, 3))
        .bytes();
}

test::Bytes sixteen_file_tape() {
    test::TapeBuilder tape;
    for (int i = 0; i < 16; ++i) {
        // 16 x 13 records leave room for the catalogue among 254 sectors.
        tape.file({.type = 3, .name = "part", .parameter1 = 32768},
                  test::pattern(6000, static_cast<std::uint8_t>(i)));
    }
    return tape.bytes();
}

}  // namespace corvella::bench
