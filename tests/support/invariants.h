// What every conversion must satisfy, whatever the tape held. Shared by the
// fuzzer and the corpus regression test.
#pragma once

#include <string>
#include <vector>

#include "support/mdr_image.h"

namespace corvella::test {

// The status must be 0, 3 or 11; the image complete and consistent; the
// tape unchanged; and a successful run must end with the catalogue stored.
std::vector<std::string> conversion_problems(int status, const Bytes& tape_before,
                                             const Bytes& tape_after, const Bytes& image);

// Converts the tape in-process in a scratch directory and checks it.
std::vector<std::string> check_conversion(const Bytes& tape);

}  // namespace corvella::test
