#include "support/tzx_stream.h"

#include <algorithm>

namespace corvella::test {
namespace {

std::uint64_t le(const Bytes& b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v |= std::uint64_t{b[at + static_cast<std::size_t>(i)]} << (8 * i);
    return v;
}

struct Layout {
    std::size_t fixed;        // bytes of the body before any variable part
    std::size_t count_at;     // where the count of the variable part is
    int count_width;          // 0: no variable part
    std::uint64_t item_size;  // bytes per counted item
    bool data;                // carries a TAP block: the variable part is its data
};

// How each ID's body is laid out, after the TZX 1.20 table; unknown IDs take
// a 32-bit length of the rest.
Layout layout_of(int id) {
    switch (id) {
        case 0x10: return {4, 2, 2, 1, true};
        case 0x11: return {0x12, 0x0F, 3, 1, true};
        case 0x12: return {4, 0, 0, 0, false};
        case 0x13: return {1, 0, 1, 2, false};
        case 0x14: return {0x0A, 7, 3, 1, true};
        case 0x15: return {8, 5, 3, 1, false};
        case 0x20: case 0x23: case 0x24: return {2, 0, 0, 0, false};
        case 0x21: case 0x30: return {1, 0, 1, 1, false};
        case 0x22: case 0x25: case 0x27: return {0, 0, 0, 0, false};
        case 0x26: return {2, 0, 2, 2, false};
        case 0x28: case 0x32: return {2, 0, 2, 1, false};
        case 0x31: return {2, 1, 1, 1, false};
        case 0x33: return {1, 0, 1, 3, false};
        case 0x34: return {8, 0, 0, 0, false};
        case 0x35: return {0x14, 0x10, 4, 1, false};
        case 0x40: return {4, 1, 3, 1, false};
        case 0x5A: return {9, 0, 0, 0, false};
        default: return {4, 0, 4, 1, false};
    }
}

}  // namespace

bool has_tzx_signature(const Bytes& file) {
    static const Bytes signature = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
    return file.size() >= 10 && std::equal(signature.begin(), signature.end(), file.begin());
}

TzxStream tzx_tap_stream(const Bytes& tzx) {
    TzxStream out;
    out.is_tzx = has_tzx_signature(tzx);
    if (!out.is_tzx) return out;
    std::size_t at = 10;
    while (at < tzx.size()) {
        const Layout l = layout_of(tzx[at]);
        const std::size_t body = at + 1;
        if (tzx.size() - body < l.fixed) {
            out.truncated = true;
            return out;
        }
        const std::uint64_t variable =
            l.count_width == 0 ? 0 : le(tzx, body + l.count_at, l.count_width) * l.item_size;
        const std::size_t start = body + l.fixed;
        const std::uint64_t available = tzx.size() - start;
        if (l.data && variable <= 65535) {
            out.tap.push_back(static_cast<std::uint8_t>(variable & 0xFF));
            out.tap.push_back(static_cast<std::uint8_t>(variable >> 8));
            const std::size_t n = static_cast<std::size_t>(std::min(variable, available));
            out.tap.insert(out.tap.end(), tzx.begin() + static_cast<long>(start),
                           tzx.begin() + static_cast<long>(start + n));
        }
        if (variable > available) {
            out.truncated = true;
            return out;
        }
        at = start + static_cast<std::size_t>(variable);
    }
    return out;
}

}  // namespace corvella::test
