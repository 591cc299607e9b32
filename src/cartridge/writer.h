#pragma once

#include <cstddef>

#include "cartridge/cartridge.h"

namespace corvella {

// Records a file of this many data bytes takes: the 9-byte file header and
// the data cut into 512-byte records, always followed by the record that
// holds the remainder, even when the remainder is empty.
std::size_t record_count(std::size_t length);

// Stores the file at next_sector onwards, one whole sector per record, and
// leaves next_sector at the sector where the next file begins. A full
// cartridge ends the run with code 11.
void write_cartridge_file(Cartridge& cartridge, const CartridgeFile& file);

}  // namespace corvella
