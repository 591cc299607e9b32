// The records that the cartridge subsystem works on.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "cartridge/mdr_layout.h"

namespace corvella {

using CartridgeName = std::array<std::uint8_t, name_length>;
using FileName = std::array<std::uint8_t, name_length>;

// The cartridge image of one run. The driver owns the image's storage;
// everything else borrows the whole record.
struct Cartridge {
    ImageBytes image;  // formatted before the first file is stored
    CartridgeName cartridge_name{};
    std::array<std::uint8_t, sector_count> sector_map{};  // sector n at n - 1
    std::uint8_t next_sector = sector_count;
};

// One file as the writer stores it.
struct CartridgeFile {
    FileName name{};
    std::uint8_t type = 0;
    std::span<const std::uint8_t> data;  // the file's bytes; its size is the length
    std::uint16_t start = 0;
    std::uint16_t autostart = 0;  // reaches the image only for type 0
    // Type 0: the bytes of program text; the saved variables follow it. At
    // most the length is stored, so the default is the whole file.
    std::uint16_t program_length = 0xFFFF;
};

}  // namespace corvella
