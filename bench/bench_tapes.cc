#include "bench_tapes.h"

#include "support/basic_builder.h"

namespace corvella::bench {
namespace {

// A loader as games have them: some lines of REM and colours, a CLEAR below
// the code, the screen and the code loaded from tape, and the call.
test::Bytes loader() {
    using test::basic_line;
    using test::chars;
    using test::number;
    namespace token = test::token;
    const test::Bytes load{token::load}, quotes = chars("\"\"");
    test::Bytes program;
    for (unsigned line = 1; line <= 5; ++line) {
        const test::Bytes rem =
            basic_line(line, {{token::rem}, chars("Loader for the game; (c) 1986 the authors")});
        program.insert(program.end(), rem.begin(), rem.end());
    }
    program = test::cat({program,
                         basic_line(10, {{0xE7},
                                         number(0),
                                         chars(":"),
                                         {0xDA},
                                         number(0),
                                         chars(":"),
                                         {0xD9},
                                         number(7),
                                         chars(":"),
                                         {0xFB}}),
                         basic_line(20, {{token::clear}, number(25999)}),
                         basic_line(30, {load, quotes, {token::screen}}),
                         basic_line(40, {load, quotes, {token::code}}),
                         basic_line(50, {{token::randomize}, {token::usr}, number(26000)})});
    return program;
}

}  // namespace

test::Bytes typical_tape() {
    const test::Bytes program = loader();
    return test::TapeBuilder()
        .file({.type = 0,
               .name = "loader",
               .parameter1 = 10,
               .parameter2 = static_cast<std::uint16_t>(program.size())},
              program)
        .file({.type = 3, .name = "screen", .parameter1 = 16384}, test::pattern(6912, 2))
        .file({.type = 3, .name = "game", .parameter1 = 26000}, test::pattern(39000, 3))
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
