#include "tape/tape_source.h"

#include <algorithm>
#include <cstring>

namespace corvella {
namespace {

constexpr std::uint8_t tzx_signature[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
constexpr std::uint32_t max_tap_block = 65535;

// How a TZX block's body says how long it is: a fixed part, then
// `count_width` bytes at `count_at` inside it counting items of `item_size`
// bytes that follow (no such count when `count_width` is 0). Data blocks
// carry a TAP block, their items being its bytes.
struct BlockLayout {
    std::uint8_t fixed = 4;
    std::uint8_t count_at = 0;
    std::uint8_t count_width = 4;
    std::uint8_t item_size = 1;
    bool data = false;
};

// Every block ID of TZX 1.20 that does not follow the extension rule (a
// 32-bit length of the rest of the body right after the ID, the default).
// That rule serves 0x16 to 0x19, 0x2A, 0x2B and every ID still to come.
constexpr BlockLayout layout_of(std::uint8_t id) {
    switch (id) {
        case 0x10: return {4, 2, 2, 1, true};       // standard speed data
        case 0x11: return {0x12, 0x0F, 3, 1, true};  // turbo speed data
        case 0x14: return {0x0A, 7, 3, 1, true};     // pure data
        case 0x12: return {4, 0, 0, 0};              // pure tone
        case 0x13: return {1, 0, 1, 2};              // pulse sequence
        case 0x15: return {8, 5, 3, 1};              // direct recording
        case 0x20: return {2, 0, 0, 0};              // pause
        case 0x21: return {1, 0, 1, 1};              // group start
        case 0x22: return {0, 0, 0, 0};              // group end
        case 0x23: return {2, 0, 0, 0};              // jump: not followed
        case 0x24: return {2, 0, 0, 0};              // loop start: not followed
        case 0x25: return {0, 0, 0, 0};              // loop end
        case 0x26: return {2, 0, 2, 2};              // call sequence: not followed
        case 0x27: return {0, 0, 0, 0};              // return
        case 0x28: return {2, 0, 2, 1};              // select
        case 0x30: return {1, 0, 1, 1};              // text description
        case 0x31: return {2, 1, 1, 1};              // message
        case 0x32: return {2, 0, 2, 1};              // archive info
        case 0x33: return {1, 0, 1, 3};              // hardware type
        case 0x34: return {8, 0, 0, 0};              // emulation info
        case 0x35: return {0x14, 0x10, 4, 1};        // custom info
        case 0x40: return {4, 1, 3, 1};              // snapshot
        case 0x5A: return {9, 0, 0, 0};              // glue
        default: return {};
    }
}

std::size_t read_file(TapeSource& source, std::uint8_t* into, std::size_t count) {
    const std::size_t n = std::fread(into, 1, count, source.file);
    if (n < count && std::ferror(source.file)) source.error = true;
    return n;
}

// Reads exactly count bytes of the file; false (marking the tape cut, or
// unreadable) when it ends first.
bool read_exactly(TapeSource& source, std::uint8_t* into, std::size_t count) {
    if (read_file(source, into, count) == count) return true;
    source.truncated = !source.error;
    return false;
}

// Passes over count bytes of the file, by reading: tapes may come from
// pipes, and loops and jumps are never followed.
bool skip(TapeSource& source, std::uint64_t count) {
    std::uint8_t scratch[4096];
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch));
        if (!read_exactly(source, scratch, n)) return false;
        count -= n;
    }
    return true;
}

// The little-endian number in `bytes` bytes at p; 0 for no bytes.
std::uint32_t le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads blocks until a data block begins; false at the end of the file,
// when it is cut inside a block, or on a read error. Data too long for a TAP
// block is passed over like any other block.
bool next_data_block(TapeSource& source) {
    for (;;) {
        std::uint8_t id;
        if (read_file(source, &id, 1) == 0) return false;  // the end, between blocks
        const BlockLayout layout = layout_of(id);
        std::uint8_t body[0x14];
        if (!read_exactly(source, body, layout.fixed)) return false;
        // A layout without a count reads none: le() of no bytes is 0.
        const std::uint64_t length =
            std::uint64_t{le(body + layout.count_at, layout.count_width)} * layout.item_size;
        if (layout.data && length <= max_tap_block) {
            source.length_word[0] = static_cast<std::uint8_t>(length & 0xFF);
            source.length_word[1] = static_cast<std::uint8_t>(length >> 8);
            source.length_word_left = 2;
            source.data_left = static_cast<std::uint32_t>(length);
            return true;
        }
        if (!skip(source, length)) return false;
    }
}

std::size_t read_tzx(TapeSource& source, std::uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (source.length_word_left > 0) {
            into[done++] = source.length_word[2 - source.length_word_left];
            --source.length_word_left;
        } else if (source.data_left > 0) {
            const std::size_t want = std::min<std::size_t>(count - done, source.data_left);
            const std::size_t n = read_file(source, into + done, want);
            done += n;
            source.data_left -= static_cast<std::uint32_t>(n);
            if (n < want) {
                source.truncated = !source.error;
                break;
            }
        } else if (!next_data_block(source)) {
            break;
        }
    }
    return done;
}

}  // namespace

bool start_tzx(TapeSource& source) {
    source.format = TapeFormat::tzx;
    std::uint8_t header[tzx_header_length];
    return read_file(source, header, sizeof header) == sizeof header &&
           std::memcmp(header, tzx_signature, sizeof tzx_signature) == 0;
}

bool restart_tape(TapeSource& source) {
    if (std::fseek(source.file, 0, SEEK_SET) != 0) return false;
    std::clearerr(source.file);
    source = TapeSource{.file = source.file, .format = source.format};
    return source.format == TapeFormat::tap || start_tzx(source);
}

std::size_t read_tape(TapeSource& source, std::uint8_t* into, std::size_t count) {
    if (source.format == TapeFormat::tap) return read_file(source, into, count);
    return read_tzx(source, into, count);
}

}  // namespace corvella
