#pragma once

#include "cartridge/cartridge.h"

namespace corvella {

// Moves next_sector down to the next sector a record may take, passing over
// the sector just below it and every used one, wrapping from 1 to 254.
// Fails with code 11 when no sector is left.
void advance_next_sector(Cartridge& cartridge);

}  // namespace corvella
