#pragma once

#include <cstddef>

#include "cartridge/cartridge.h"
#include "tape/tape_source.h"

namespace corvella {

// Bytes the block buffer holds: the largest data length a tape can declare.
inline constexpr std::size_t block_buffer_size = 65535;

// Where the run's two buffers come from; a seam so that tests can refuse one.
using Allocate = void* (*)(std::size_t);

// The conversion without the file system: formats the image in memory and
// stores every tape file and then the catalogue on it. Every error leaves
// through fail(), with the image holding what had been stored by then (a
// blank image when a buffer cannot be allocated).
void convert_image(TapeSource& tape, const CartridgeName& cartridge_name, ImageBytes image,
                   Allocate allocate);

}  // namespace corvella
