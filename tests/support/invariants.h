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
                                             const Bytes& tape_after, const MdrImage& image);
inline std::vector<std::string> conversion_problems(int status, const Bytes& tape_before,
                                                    const Bytes& tape_after, const Bytes& image) {
    return conversion_problems(status, tape_before, tape_after, MdrImage(image));
}

// Converts the tape in memory, through the same conversion as a run, and
// checks the structure of the image and that every stored file is what an
// independent reading of the tape says it must be. A tape that begins with
// the TZX signature is read as a TZX file, any other as a TAP file.
std::vector<std::string> check_conversion(const Bytes& tape);

// The same through real files and the whole run, the tape's bytes on disk
// checked afterwards.
std::vector<std::string> check_conversion_on_disk(const Bytes& tape);

// A conversion for a cartridge that starts on RUN, in memory: the status,
// the image and the notes the run would print.
struct BootConversion {
    int status = 0;
    MdrImage image{Bytes{}};
    std::vector<std::string> notes;
};
BootConversion boot_in_memory(const Bytes& tape);

// Converts the tape for a cartridge that starts on RUN and checks what
// must hold whatever the programs say: a sound image; every file that is
// no program exactly as a plain conversion stores it; every program under
// its name with its saved variables unchanged after a text that may only
// have grown; the run file when the tape's first file is a program; and the
// plain status, unless the longer programs filled the cartridge sooner.
std::vector<std::string> check_boot_conversion(const Bytes& tape);

}  // namespace corvella::test
