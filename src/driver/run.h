#pragma once

#include <string>
#include <string_view>

#include "cartridge/cartridge.h"
#include "driver/convert_image.h"
#include "driver/image_io.h"

namespace corvella {

inline constexpr char usage_message[] =
    "Usage: Corvella input.tap\n"
    "  Creates a MDR file input.mdr containing the contents of the .TAP\n";

// The first ten characters of the path as typed, blank padded.
CartridgeName cartridge_name_for(std::string_view tape_path);

// True for paths of four or more characters ending in ".tap" or ".TAP".
bool has_tape_extension(std::string_view tape_path);

// The tape path with its last three characters replaced by "mdr".
std::string cartridge_image_path(std::string_view tape_path);

// One whole run. Returns 0 after a conversion or the usage message; every
// error leaves through fail(). The buffers come from allocate and the image
// reaches the disk through io (malloc and the system's calls by default).
int run(int argc, const char* const* argv, Allocate allocate = nullptr,
        const ImageIo* io = nullptr);

}  // namespace corvella
