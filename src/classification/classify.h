#pragma once

#include "cartridge/cartridge.h"
#include "tape/tape_file.h"

namespace corvella {

// Where a program's text starts (PROG) with Interface 1 fitted, whose
// system variables come first.
inline constexpr std::uint16_t program_start = 23813;
// The screen's bytes: what SCREEN$ saves and loads.
inline constexpr std::uint16_t screen_start = 16384;
inline constexpr std::uint16_t screen_length = 6912;

// A headed block of bytes of exactly the screen's length at its address.
bool is_screen(const TapeFile& file);

// The cartridge name, type, start and autostart field of the tape file with
// this number (1..16). The data is left for the caller to attach.
CartridgeFile classify_file(const TapeFile& file, unsigned file_number);

}  // namespace corvella
