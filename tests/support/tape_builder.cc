#include "support/tape_builder.h"

namespace corvella::test {
namespace {

void push_le16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

TapeBuilder& TapeBuilder::header(const TapeHeader& h) {
    Bytes name(10, ' ');
    for (std::size_t i = 0; i < h.name.size() && i < 10; ++i) {
        name[i] = static_cast<std::uint8_t>(h.name[i]);
    }
    return header_raw_name(h.type, name, h.data_length, h.parameter1, h.parameter2);
}

TapeBuilder& TapeBuilder::header_raw_name(std::uint8_t type, const Bytes& name,
                                          std::uint16_t length, std::uint16_t p1,
                                          std::uint16_t p2) {
    Bytes payload{type};
    payload.insert(payload.end(), name.begin(), name.end());
    push_le16(payload, length);
    push_le16(payload, p1);
    push_le16(payload, p2);
    return block(static_cast<std::uint16_t>(payload.size() + 2), 0x00, payload);
}

TapeBuilder& TapeBuilder::data(const Bytes& payload, std::uint8_t flag) {
    return block(static_cast<std::uint16_t>(payload.size() + 2), flag, payload);
}

TapeBuilder& TapeBuilder::block(std::uint16_t length_field, std::uint8_t flag,
                                const Bytes& payload) {
    push_le16(bytes_, length_field);
    bytes_.push_back(flag);
    std::uint8_t x = flag;
    for (std::uint8_t b : payload) x ^= b;
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    bytes_.push_back(x);
    return *this;
}

TapeBuilder& TapeBuilder::file(const TapeHeader& h, const Bytes& payload) {
    TapeHeader with_length = h;
    with_length.data_length = static_cast<std::uint16_t>(payload.size());
    return header(with_length).data(payload);
}

TapeBuilder& TapeBuilder::program(std::string_view name, const Bytes& text, std::uint16_t line) {
    return file({.type = 0,
                 .name = name,
                 .parameter1 = line,
                 .parameter2 = static_cast<std::uint16_t>(text.size())},
                text);
}

TapeBuilder& TapeBuilder::raw(const Bytes& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return *this;
}

Bytes pattern(std::size_t length, std::uint8_t seed) {
    Bytes out(length);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

}  // namespace corvella::test
