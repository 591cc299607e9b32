#pragma once

#include <string>

#include "cartridge/cartridge.h"

namespace corvella {

// Creates or replaces the file at path with a blank image of 254 sectors
// carrying cartridge_name. False when the file cannot be created, a write
// fails, or closing it fails (a buffered write error often shows only then).
bool format_cartridge(const std::string& path, const CartridgeName& cartridge_name);

}  // namespace corvella
