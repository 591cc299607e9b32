#include "cartridge/blank_cartridge.h"

#include <cstring>

namespace corvella {

// Blank sectors differ only in the sector number and the header checksum,
// which covers it: the first sector is built whole and the others copied
// from it, their checksum moving with their number.
void format_cartridge(ImageBytes image, const CartridgeName& cartridge_name) {
    std::memset(image.data(), 0, image.size());  // blank descriptors, data and write-protect flag
    const auto top = static_cast<std::uint8_t>(sector_count);
    const Sector first = sector_in(image, top);
    put_sector_header(first, top, cartridge_name);
    for (int n = sector_count - 1; n >= 1; --n) {
        const Sector sector = sector_in(image, static_cast<std::uint8_t>(n));
        std::memcpy(sector.data(), first.data(), sector_header_length);
        sector[sector_field::sector_number] = static_cast<std::uint8_t>(n);
        const unsigned below = static_cast<unsigned>(sector_count - n);  // 1..253
        sector[sector_field::header_checksum] = static_cast<std::uint8_t>(
            (first[sector_field::header_checksum] + checksum_modulus - below) % checksum_modulus);
    }
}

}  // namespace corvella
