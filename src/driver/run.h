#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "cartridge/cartridge.h"

namespace corvella {

// Bytes the block buffer holds: the largest data length a tape can declare.
inline constexpr std::size_t block_buffer_size = 65535;

inline constexpr char usage_message[] =
    "Usage: Corvella input.tap\n"
    "  Creates a MDR file input.mdr containing the contents of the .TAP\n";

// Where the run's two buffers come from; a seam so that tests can refuse one.
using Allocate = void* (*)(std::size_t);

// The first ten characters of the path as typed, blank padded.
CartridgeName cartridge_name_for(std::string_view tape_path);

// True for paths of four or more characters ending in ".tap" or ".TAP".
bool has_tape_extension(std::string_view tape_path);

// The tape path with its last three characters replaced by "mdr".
std::string cartridge_image_path(std::string_view tape_path);

// One whole run. Returns 0 after a conversion or the usage message; every
// error leaves through fail().
int run(int argc, const char* const* argv, Allocate allocate = nullptr);

}  // namespace corvella
