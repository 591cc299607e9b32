#include "cartridge/formatter.h"

#include <algorithm>

namespace corvella {

void format_cartridge(ImageBytes image, const CartridgeName& cartridge_name) {
    std::fill(image.begin(), image.end(), 0);  // blank descriptors, data and write-protect flag
    for (int n = sector_count; n >= 1; --n) {
        const auto number = static_cast<std::uint8_t>(n);
        put_sector_header(sector_in(image, number), number, cartridge_name);
    }
}

}  // namespace corvella
