#pragma once

#include <cstddef>
#include <functional>

#include "cartridge/cartridge.h"
#include "conversion/convert_tape.h"
#include "tape/tape_source.h"

namespace corvella {

// Bytes the block buffer holds: the largest data length a tape can declare.
inline constexpr std::size_t block_buffer_size = 65535;

// Where the run's two buffers come from; a seam so that tests can refuse one.
using Allocate = void* (*)(std::size_t);

// What a conversion that makes the cartridge start on RUN adds; all empty
// for a plain conversion.
struct ConversionSteps {
    // Once the buffers are there, before the tape is walked: may read the
    // tape ahead, as long as it leaves it at its start.
    std::function<void(TapeSource& tape, std::span<std::uint8_t> block_buffer)> before_walk;
    EditProgram edit_program;
    // After the last tape file, before the catalogue is stored.
    std::function<void(Cartridge& cartridge, Listing& listing)> before_catalogue;
};

// The conversion without the file system: formats the image in memory and
// stores every tape file and then the catalogue on it. Every error leaves
// through fail(), with the image holding what had been stored by then (a
// blank image when a buffer cannot be allocated).
void convert_image(TapeSource& tape, const CartridgeName& cartridge_name, ImageBytes image,
                   Allocate allocate, const ConversionSteps& steps = {});

}  // namespace corvella
