#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "cartridge/cartridge.h"
#include "tape/tape_file.h"

namespace corvella {

inline constexpr std::size_t listing_capacity = 1024;

// The catalogue program under construction: BASIC lines, no variables.
// Sixteen lines of at most 35 bytes always fit the buffer.
struct Listing {
    std::span<std::uint8_t, listing_capacity> buffer;
    std::uint16_t length = 0;
    std::uint8_t next_line = 10;
};

// Appends the REM line that describes one converted file.
void append_listing_line(Listing& listing, const TapeFile& file);

// Stores the listing as the program "00:Info   ", through the same writer
// and allocation as every other file.
void store_listing(Cartridge& cartridge, const Listing& listing);

}  // namespace corvella
