// Whole conversions for tests: a tape written to a scratch directory, the
// converter run in-process on it, and the resulting image decoded.
#pragma once

#include <string>
#include <vector>

#include "support/mdr_image.h"
#include "support/workspace.h"

namespace corvella::test {

struct BasicLine {
    int number = 0;
    std::string text;  // after the REM token, before ENTER
};

// Decodes a BASIC program area made of REM lines; a malformed line fails
// the current test.
std::vector<BasicLine> rem_lines(const Bytes& program);

struct Conversion {
    int status = -1;
    MdrImage image{Bytes{}};
    std::map<std::string, MdrFile> files;
    // The catalogue's lines; empty when there is no catalogue.
    std::vector<BasicLine> listing;
    bool has_listing() const { return files.count("00:Info   ") != 0; }
};

Conversion convert(const Bytes& tape, const std::string& tape_name = "tape.tap");

// A cartridge program as SAVE would put it on tape, so that tape tools can
// list it: a header of this name with the file header's length, autostart
// line and program length, then its bytes.
Bytes program_as_tape(const MdrFile& program, const std::string& tape_name);

}  // namespace corvella::test
