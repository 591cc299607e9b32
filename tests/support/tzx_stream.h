// A test-side reading of TZX files, for checking the converter's own: the
// TAP byte stream that a TZX file stands for, worked out from the whole file
// at once.
#pragma once

#include <cstdint>
#include <vector>

#include "support/bytes.h"

namespace corvella::test {

struct TzxStream {
    bool is_tzx = false;     // at least 10 bytes, with the signature
    Bytes tap;               // the data blocks, each behind its 16-bit length
    bool truncated = false;  // the file ends inside a block
};

bool has_tzx_signature(const Bytes& file);
TzxStream tzx_tap_stream(const Bytes& tzx);

}  // namespace corvella::test
