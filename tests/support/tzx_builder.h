// Builds TZX files in memory for tests: the data blocks that carry TAP
// blocks, and every other kind of block a real TZX holds around them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "support/bytes.h"

namespace corvella::test {

// The blocks of a TAP image, each without its length word.
std::vector<Bytes> tap_blocks(const Bytes& tap);
// The TAP image of these blocks, each behind its length word.
Bytes tap_image(const std::vector<Bytes>& blocks);

class TzxBuilder {
  public:
    TzxBuilder();  // the signature and version 1.20

    // Data blocks: the bytes of one TAP block (flag, payload, checksum).
    TzxBuilder& standard(const Bytes& block, std::uint16_t pause = 1000);
    TzxBuilder& turbo(const Bytes& block, std::uint8_t used_bits = 8);
    TzxBuilder& pure_data(const Bytes& block, std::uint8_t used_bits = 8);
    // Every block of a TAP image as a standard speed block.
    TzxBuilder& tap(const Bytes& tap);

    // Blocks that carry no TAP data.
    TzxBuilder& pure_tone();
    TzxBuilder& pulse_sequence(std::uint8_t pulses);
    TzxBuilder& direct_recording(std::uint32_t samples);
    TzxBuilder& csw_recording(std::uint32_t data_bytes);
    TzxBuilder& generalized_data();
    TzxBuilder& pause(std::uint16_t ms);
    TzxBuilder& group_start(std::string_view name);
    TzxBuilder& group_end();
    TzxBuilder& jump(std::int16_t offset);
    TzxBuilder& loop_start(std::uint16_t count);
    TzxBuilder& loop_end();
    TzxBuilder& call_sequence(std::uint16_t calls);
    TzxBuilder& return_from_call();
    TzxBuilder& select(std::string_view text);
    TzxBuilder& stop_if_48k();
    TzxBuilder& signal_level(std::uint8_t level);
    TzxBuilder& text(std::string_view text);
    TzxBuilder& message(std::string_view text);
    TzxBuilder& archive_info(std::string_view title);
    TzxBuilder& hardware_type(std::uint8_t entries);
    TzxBuilder& emulation_info();
    TzxBuilder& custom_info(std::uint32_t data_bytes);
    TzxBuilder& snapshot(std::uint32_t data_bytes);
    TzxBuilder& glue();
    TzxBuilder& c64_rom(std::uint32_t rest);
    // An ID no revision defines, with a body of `length` bytes after its
    // 32-bit length, as the extension rule lays it out.
    TzxBuilder& unknown(std::uint8_t id, std::uint32_t length);
    TzxBuilder& raw(const Bytes& bytes);

    const Bytes& bytes() const { return bytes_; }

  private:
    TzxBuilder& block(std::uint8_t id, const Bytes& body);
    Bytes bytes_;
};

}  // namespace corvella::test
