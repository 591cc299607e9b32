// Builds TAP images in memory for tests: well-formed blocks with correct XOR
// checksums, plus the ways of breaking them that real damaged tapes show.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace corvella::test {

struct TapeHeader {
    std::uint8_t type = 3;
    std::string_view name = "";  // padded with blanks to 10 bytes
    std::uint16_t data_length = 0;
    std::uint16_t parameter1 = 0;
    std::uint16_t parameter2 = 0;
};

class TapeBuilder {
  public:
    // A 19-byte header block (flag 0).
    TapeBuilder& header(const TapeHeader& h);
    // A header block whose name is given as raw bytes (any value).
    TapeBuilder& header_raw_name(std::uint8_t type, const Bytes& name, std::uint16_t length,
                                 std::uint16_t p1, std::uint16_t p2);
    // A data block: flag, payload, checksum; its length field is payload + 2.
    TapeBuilder& data(const Bytes& payload, std::uint8_t flag = 0xFF);
    // A block with any length field, flag and payload, checksum appended.
    TapeBuilder& block(std::uint16_t length_field, std::uint8_t flag, const Bytes& payload);
    // A header then its data block, as SAVE writes them.
    TapeBuilder& file(const TapeHeader& h, const Bytes& payload);
    // A program without variables (its program length its whole length),
    // started at line (32768: no autostart).
    TapeBuilder& program(std::string_view name, const Bytes& text, std::uint16_t line = 32768);
    TapeBuilder& raw(const Bytes& bytes);

    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
};

// Payload bytes that differ from position to position, so that a record
// taken from the wrong place shows.
Bytes pattern(std::size_t length, std::uint8_t seed = 1);

}  // namespace corvella::test
