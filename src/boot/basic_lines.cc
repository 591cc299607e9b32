#include "boot/basic_lines.h"

#include "cartridge/mdr_layout.h"

namespace corvella {
namespace {

// A line's length field, low byte first (its number is the one field stored
// high byte first).
std::size_t length_field(std::span<const std::uint8_t> text, std::size_t line) {
    return static_cast<std::size_t>(text[line + 2]) | static_cast<std::size_t>(text[line + 3]) << 8;
}

}  // namespace

std::vector<BasicLine> basic_lines(std::span<const std::uint8_t> text) {
    std::vector<BasicLine> lines;
    std::size_t at = 0;
    while (text.size() - at >= line_header_length) {
        BasicLine line;
        line.number = static_cast<std::uint16_t>(text[at] << 8 | text[at + 1]);
        const std::size_t length = length_field(text, at);
        line.offset = at;
        line.body = at + line_header_length;
        if (text.size() - line.body < length) break;
        line.end = line.body + length;
        lines.push_back(line);
        at = line.end;
    }
    return lines;
}

void grow_line(std::span<std::uint8_t> text, std::size_t offset, std::size_t growth) {
    store_le16(&text[offset + 2], static_cast<std::uint16_t>(length_field(text, offset) + growth));
}

}  // namespace corvella
