#include "support/basic_builder.h"

#include <string>

namespace corvella::test {

Bytes chars(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes number(unsigned value) {
    return cat({chars(std::to_string(value)),
                {0x0E, 0x00, 0x00, static_cast<std::uint8_t>(value & 0xFF),
                 static_cast<std::uint8_t>(value >> 8), 0x00}});
}

Bytes basic_line(unsigned number, std::initializer_list<Bytes> body) {
    Bytes text = cat(body);
    text.push_back(0x0D);
    return cat({{static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number & 0xFF),
                 static_cast<std::uint8_t>(text.size() & 0xFF),
                 static_cast<std::uint8_t>(text.size() >> 8)},
                text});
}

Bytes drive_name(std::string_view cartridge_name) {
    return cat({chars("*\"m\";1"),
                {0x0E, 0, 0, 1, 0, 0},
                chars(";\""),
                chars(cartridge_name),
                chars("\"")});
}

}  // namespace corvella::test
