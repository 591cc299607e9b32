// The conversion for a cartridge that starts on RUN: every program's tape
// loads become Microdrive loads of the files they would have loaded,
// programs keep their autostart lines, and a "run" program starts the
// tape's first program.
#pragma once

#include <string>
#include <vector>

#include "conversion/convert_image.h"

namespace corvella {

// What the Interface 1 puts below PROG while a LOAD *"m" runs: the
// Microdrive map and channel, which move the program up.
inline constexpr unsigned microdrive_channel_bytes = 630;
// The lowest address the Interface 1's system variables reach.
inline constexpr unsigned interface1_variables = 23734;
// Room a CLEAR should leave above the loader for its stack and workspace.
inline constexpr unsigned room_above_loader = 1024;

// Converts as convert_image does, and adds one line to notes (without the
// "corvella: " before it) for every statement left as it was, every load
// that may run into the loader, and a missing run file. The tape is read
// twice, so it must be able to return to its start (error 2 otherwise).
void boot_image(TapeSource& tape, const CartridgeName& cartridge_name, ImageBytes image,
                Allocate allocate, std::vector<std::string>& notes);

}  // namespace corvella
