#include "cartridge/format.h"

#include <algorithm>

namespace corvella {

std::int32_t sector_offset(std::uint8_t n) {
    return (sector_count - static_cast<std::int32_t>(n)) * static_cast<std::int32_t>(sector_size);
}

Sector sector_in(ImageBytes image, std::uint8_t n) {
    return Sector(image.subspan(static_cast<std::size_t>(sector_offset(n)), sector_size));
}

// Reducing once at the end gives the same result as reducing at every byte
// and keeps the loop free of divisions, which took most of a conversion's
// instructions.
std::uint8_t mdr_checksum(std::span<const std::uint8_t> bytes) {
    std::uint64_t sum = 0;
    for (std::uint8_t b : bytes) sum += b;
    return static_cast<std::uint8_t>(sum % checksum_modulus);
}

void store_le16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value & 0xFF);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void store_be16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value & 0xFF);
}

void put_sector_header(Sector sector, std::uint8_t n, Name cartridge_name) {
    sector[sector_field::header_flag] = header_flag_value;
    sector[sector_field::sector_number] = n;
    sector[2] = 0;
    sector[3] = 0;
    std::copy(cartridge_name.begin(), cartridge_name.end(),
              sector.begin() + sector_field::cartridge_name);
    sector[sector_field::header_checksum] =
        mdr_checksum(sector.first(sector_field::header_checksum));
}

}  // namespace corvella
