// What a whole tape holds, read as the conversion reads it but on past the
// files it converts: so that whoever converts it can be told how much of
// the tape reached the cartridge, and whether the file is a tape at all.
#pragma once

#include <array>
#include <vector>

#include "cartridge/cartridge.h"
#include "tape/tape_file.h"
#include "tape/tape_source.h"

namespace corvella {

struct SurveyedName {
    DisplayName tape_name{};  // as the catalogue shows it ("HL:NN" when headerless)
    FileName cartridge_name{};
};

struct TapeSurvey {
    // Tape files on the whole tape, those after the 16th included.
    unsigned files = 0;
    // The first 16 of them, under the names the conversion gives them.
    std::vector<SurveyedName> converted;
    // The first block is a 19-byte header block or a data block whose
    // checksum holds. Anything else (a picture, random bytes) is some other
    // kind of file that happens to have a tape's name.
    bool looks_like_tape = true;
    // The tape ends after a whole block (not inside one, nor at a read error).
    bool complete = true;
};

// Reads the tape from its current position to its end. Never fails: a
// tape cut short or unreadable is reported in the survey.
TapeSurvey survey_whole_tape(TapeSource& tape);

}  // namespace corvella
