#pragma once

#include "support/tape_builder.h"

namespace corvella::bench {

// A BASIC loader that loads a screen and a block of code: what most tapes
// hold.
test::Bytes typical_tape();
// Sixteen files that fill most of the cartridge.
test::Bytes sixteen_file_tape();

}  // namespace corvella::bench
