#include "tape/tape_source.h"

#include <algorithm>
#include <cstring>

namespace corvella {
namespace {

constexpr std::uint8_t tzx_signature[8] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A};
constexpr std::uint32_t max_tap_block = 65535;

// The TZX block IDs, with the parts of their bodies that say how long they
// are. Blocks not listed here follow the extension rule: a 32-bit length of
// the rest of the body right after the ID.
namespace tzx_id {
// (0x16 to 0x19, 0x2A and 0x2B have that layout too.)
constexpr int standard_data = 0x10, turbo_data = 0x11, pure_tone = 0x12, pulse_sequence = 0x13,
              pure_data = 0x14, direct_recording = 0x15, pause = 0x20, group_start = 0x21,
              group_end = 0x22, jump = 0x23, loop_start = 0x24, loop_end = 0x25,
              call_sequence = 0x26, return_from_call = 0x27, select = 0x28, text = 0x30,
              message = 0x31, archive_info = 0x32, hardware_type = 0x33, emulation_info = 0x34,
              custom_info = 0x35, snapshot = 0x40, glue = 0x5A;
}  // namespace tzx_id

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

std::uint32_t le(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads the fixed part of a body, then passes over what that part says
// follows it: `items` of `item_size` counted by the `width`-byte field at
// `at`, plus `extra` bytes.
bool skip_counted(TapeSource& source, std::size_t fixed, std::size_t at, int width,
                  std::uint64_t item_size, std::uint64_t extra = 0) {
    std::uint8_t body[0x14];
    if (!read_exactly(source, body, fixed)) return false;
    return skip(source, le(body + at, width) * item_size + extra);
}

// Starts a data block whose data length is the `width`-byte field at `at` of
// its fixed part. Blocks too long for a TAP block are passed over.
bool start_data(TapeSource& source, std::size_t fixed, std::size_t at, int width) {
    std::uint8_t body[0x12];
    if (!read_exactly(source, body, fixed)) return false;
    const std::uint32_t length = le(body + at, width);
    if (length > max_tap_block) return skip(source, length);
    source.length_word[0] = static_cast<std::uint8_t>(length & 0xFF);
    source.length_word[1] = static_cast<std::uint8_t>(length >> 8);
    source.length_word_left = 2;
    source.data_left = length;
    return true;
}

// Reads blocks until a data block begins; false at the end of the file,
// when it is cut inside a block, or on a read error.
bool next_data_block(TapeSource& source) {
    for (;;) {
        std::uint8_t id;
        if (read_file(source, &id, 1) == 0) return false;  // the end, between blocks
        bool ok = true;
        switch (id) {
            case tzx_id::standard_data:
                ok = start_data(source, 4, 2, 2);
                break;
            case tzx_id::turbo_data:
                ok = start_data(source, 0x12, 0x0F, 3);
                break;
            case tzx_id::pure_data:
                ok = start_data(source, 0x0A, 7, 3);
                break;
            case tzx_id::pure_tone:
            case tzx_id::pause:
            case tzx_id::jump:
            case tzx_id::loop_start:
                ok = skip(source, id == tzx_id::pure_tone ? 4 : 2);
                break;
            case tzx_id::group_end:
            case tzx_id::loop_end:
            case tzx_id::return_from_call:
                break;
            case tzx_id::pulse_sequence:
                ok = skip_counted(source, 1, 0, 1, 2);
                break;
            case tzx_id::direct_recording:
                ok = skip_counted(source, 8, 5, 3, 1);
                break;
            case tzx_id::call_sequence:
                ok = skip_counted(source, 2, 0, 2, 2);
                break;
            case tzx_id::select:
            case tzx_id::archive_info:
                ok = skip_counted(source, 2, 0, 2, 1);
                break;
            case tzx_id::group_start:
            case tzx_id::text:
                ok = skip_counted(source, 1, 0, 1, 1);
                break;
            case tzx_id::message:
                ok = skip_counted(source, 2, 1, 1, 1);
                break;
            case tzx_id::hardware_type:
                ok = skip_counted(source, 1, 0, 1, 3);
                break;
            case tzx_id::emulation_info:
                ok = skip(source, 8);
                break;
            case tzx_id::custom_info:
                ok = skip_counted(source, 0x14, 0x10, 4, 1);
                break;
            case tzx_id::snapshot:
                ok = skip_counted(source, 4, 1, 3, 1);
                break;
            case tzx_id::glue:
                ok = skip(source, 9);
                break;
            default:  // 0x16 to 0x19, 0x2A, 0x2B and every ID still to come
                ok = skip_counted(source, 4, 0, 4, 1);
                break;
        }
        if (!ok) return false;
        if (source.length_word_left > 0) return true;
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

std::size_t read_tape(TapeSource& source, std::uint8_t* into, std::size_t count) {
    if (source.format == TapeFormat::tap) return read_file(source, into, count);
    return read_tzx(source, into, count);
}

}  // namespace corvella
