#pragma once

#include <cstdint>
#include <span>

#include "cartridge/cartridge.h"
#include "listing/listing.h"
#include "tape/tape_source.h"

namespace corvella {

// Walks the tape's TAP stream from its current position to its end (or the
// 16th file), storing every data block as one cartridge file and adding its
// line to the listing. The block buffer must hold 65535 bytes. A tape that
// ends inside a block fails with code 3, a read error with code 2.
void convert_tape(TapeSource& tape, Cartridge& cartridge, std::span<std::uint8_t> block_buffer,
                  Listing& listing);

}  // namespace corvella
