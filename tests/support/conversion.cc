#include "support/conversion.h"

#include <gtest/gtest.h>

#include "support/tape_builder.h"

namespace corvella::test {

std::vector<BasicLine> rem_lines(const Bytes& program) {
    std::vector<BasicLine> lines;
    std::size_t at = 0;
    while (at < program.size()) {
        if (at + 4 > program.size()) {
            ADD_FAILURE() << "line header cut at " << at;
            break;
        }
        BasicLine line;
        line.number = program[at] << 8 | program[at + 1];
        const std::size_t rest = static_cast<std::size_t>(program[at + 2] | program[at + 3] << 8);
        if (rest < 2 || at + 4 + rest > program.size()) {
            ADD_FAILURE() << "line length " << rest << " at " << at;
            break;
        }
        EXPECT_EQ(program[at + 4], 0xEA) << "REM token of line " << line.number;
        EXPECT_EQ(program[at + 4 + rest - 1], 0x0D) << "ENTER of line " << line.number;
        line.text.assign(program.begin() + static_cast<long>(at + 5),
                         program.begin() + static_cast<long>(at + 4 + rest - 1));
        lines.push_back(line);
        at += 4 + rest;
    }
    return lines;
}

Conversion convert(const Bytes& tape, const std::string& tape_name) {
    Workspace ws;
    const std::string path = ws.write(tape_name, tape);
    Conversion c;
    c.status = run_status({path});
    const std::string image_path = path.substr(0, path.size() - 3) + "mdr";
    if (!file_exists(image_path)) return c;
    c.image = MdrImage::load(image_path);
    c.files = c.image.files();
    if (c.has_listing()) c.listing = rem_lines(c.files.at("00:Info   ").data);
    EXPECT_EQ(read_file(path), tape) << "the tape image is never changed";
    return c;
}

Bytes program_as_tape(const MdrFile& program, const std::string& tape_name) {
    return TapeBuilder()
        .header({.type = 0,
                 .name = tape_name,
                 .data_length = static_cast<std::uint16_t>(program.data.size()),
                 .parameter1 = static_cast<std::uint16_t>(program.autostart()),
                 .parameter2 = static_cast<std::uint16_t>(program.program_length())})
        .data(program.data)
        .bytes();
}

}  // namespace corvella::test
