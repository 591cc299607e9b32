// Where the reader's bytes come from. The conversion reads a TAP byte
// stream; a TAP file is that stream as it stands, and a TZX file is turned
// into it as it is read: the data of every standard speed, turbo speed and
// pure data block, each behind its length as a 16-bit word, every other
// block passed over. So every rule of reading a tape holds for both alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace corvella {

enum class TapeFormat { tap, tzx };

// One tape being read: a plain record that start_tzx() and read_tape() keep
// up to date as they read.
struct TapeSource {
    std::FILE* file = nullptr;
    TapeFormat format = TapeFormat::tap;
    bool error = false;      // the file could not be read: not the same as its end
    bool truncated = false;  // a TZX file ended inside a block
    // TZX: the part of the current data block not yet handed out, its
    // length word first.
    std::uint8_t length_word[2] = {};
    std::size_t length_word_left = 0;
    std::uint32_t data_left = 0;
};

// Bytes a TZX file starts with: its signature and version.
inline constexpr std::size_t tzx_header_length = 10;

// Starts reading a TZX file at its beginning: false when it is shorter than
// its header or lacks the signature (the version is not checked). A read
// error sets source.error.
bool start_tzx(TapeSource& source);

// Reads the tape again from its beginning: false when the file cannot go
// back there (a pipe, say) or, as a TZX file, no longer starts as one.
bool restart_tape(TapeSource& source);

// Up to count bytes of the TAP stream; fewer only at its end or after a
// read error (source.error).
std::size_t read_tape(TapeSource& source, std::uint8_t* into, std::size_t count);

}  // namespace corvella
