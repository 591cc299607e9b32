#pragma once

#include "cartridge/cartridge.h"

namespace corvella {

// Fills the image with 254 blank sectors carrying cartridge_name and a
// cleared write-protect flag.
void format_cartridge(ImageBytes image, const CartridgeName& cartridge_name);

}  // namespace corvella
