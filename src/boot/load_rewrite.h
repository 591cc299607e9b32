// Turns tape loads into Microdrive loads: a statement's name literal is
// replaced by *"m";1;"name", the rest of the statement left as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "cartridge/cartridge.h"

namespace corvella {

struct NameReplacement {
    std::size_t literal = 0, literal_end = 0;  // the tape name's literal, quotes included
    FileName file;                             // the cartridge file it loads
};

// Bytes that replace a literal: *"m";1;"name", the 1 with its hidden form
// as the ROM stores a typed number, the name without trailing blanks as a
// user would type it.
std::size_t replacement_length(const FileName& file);

// The program's length once the replacements are made.
std::size_t rewritten_length(std::size_t length, std::span<const NameReplacement> replacements);

// Rewrites the program at the start of room in place: text_length bytes of
// text, then the variables, length bytes in all. The replacements come in
// text order, each inside one line; every line's length field follows its
// new text and the variables move up unchanged. Returns the new length, or
// nothing (and room untouched) when the program would no longer fit.
std::optional<std::size_t> rewrite_names(std::span<std::uint8_t> room, std::size_t text_length,
                                         std::size_t length,
                                         std::span<const NameReplacement> replacements);

}  // namespace corvella
