// Reads a cartridge image and its tape with libspectrum, not with anything
// of ours, and says where the two disagree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/mdr_image.h"

namespace corvella::test {

struct SpectrumFile {
    std::string name;
    int type = 0, length = 0, start = 0;
    Bytes data;
};

struct SpectrumCheck {
    std::vector<std::string> problems;
    std::vector<SpectrumFile> files;  // cartridge files, by record chain
    // libspectrum's checksum answer for each class of sector, with counts.
    std::map<std::string, std::map<int, int>> checksum_results;
};

// The cartridge as libspectrum reads it: identification, sector count,
// write protection, every sector's checksums, and files reassembled from
// their records (numbered 0..k, the last flagged).
//
// libspectrum answers 0 for a sound sector, 1 to 3 for a bad header,
// descriptor or data checksum, and -1 for a record that holds no bytes (the
// empty last record of a file whose length + 9 is a multiple of 512); only
// that class may give -1.
SpectrumCheck read_cartridge(const Bytes& mdr);

// The files of a tape as libspectrum reads it and the converter should
// store them (at most 16); name holds the tape's display name.
std::vector<SpectrumFile> tape_files(const Bytes& tap, std::vector<std::string>& problems);

// One header block and the data block after it, as libspectrum reads a
// tape, with the header's fields.
struct SpectrumTapeFile {
    int type = 0, length = 0, parameter1 = 0, parameter2 = 0;
    std::string name;
    Bytes data;
};

// Every file of a tape that should hold only header and data pairs, each
// block's XOR checksum checked; anything else is a problem.
std::vector<SpectrumTapeFile> headed_tape_files(const Bytes& tap,
                                                std::vector<std::string>& problems);

// An image written by libspectrum's own Microdrive writer: these sectors
// (543 bytes each) in this order, and the write-protect byte unless
// write_protect is -1, which drops it.
Bytes libspectrum_image(const std::vector<Bytes>& sectors, int write_protect);

// Compares the cartridge's files with the tape as libspectrum reads it: one
// cartridge file per tape file, in tape order, with its number, type,
// length, start and data; and the catalogue last.
std::vector<std::string> compare_with_tape(const SpectrumCheck& cartridge, const Bytes& tap);

}  // namespace corvella::test
