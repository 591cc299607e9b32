// An independent reader of MDR images for tests: it decodes sectors and
// reassembles files from their records, checking every checksum and the
// record chain, using only its own understanding of the format.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/bytes.h"

namespace corvella::test {

inline constexpr std::size_t mdr_sector_size = 543;
inline constexpr std::size_t mdr_image_size = 254 * mdr_sector_size + 1;

struct MdrRecord {
    int sector = 0;
    int flags = 0;
    int number = 0;
    int length = 0;
    std::string name;
    Bytes bytes;  // the first `length` bytes of the data area
};

struct MdrFile {
    std::string name;
    Bytes header;              // the 9-byte file header
    Bytes data;                // everything after it, records concatenated
    std::vector<int> sectors;  // in record order
    int type() const { return header.at(0); }
    int length() const { return header.at(1) | header.at(2) << 8; }
    int start() const { return header.at(3) | header.at(4) << 8; }
    int program_length() const { return header.at(5) | header.at(6) << 8; }
    int autostart() const { return header.at(7) | header.at(8) << 8; }
};

class MdrImage {
  public:
    static MdrImage load(const std::string& path);
    explicit MdrImage(Bytes bytes);

    const Bytes& bytes() const { return bytes_; }
    // Hands the bytes back, so that a caller checking many images can reuse
    // one buffer.
    Bytes release() && {
        files_.reset();
        return std::move(bytes_);
    }
    // The 543 bytes of sector n (1..254), as a copy and as a view.
    Bytes sector(int n) const;
    std::span<const std::uint8_t> sector_view(int n) const;
    bool is_blank(int n) const;
    std::optional<MdrRecord> record(int n) const;
    std::vector<int> used_sectors() const;

    // Every complete file (records 0..k, the last one flagged), by name.
    const std::map<std::string, MdrFile>& files() const;
    // Every inconsistency found: size, headers, checksums, flags, lengths,
    // and record chains that are not numbered 0..k with the last flag last.
    std::vector<std::string> problems() const;
    // Names of files whose chain lacks its last record, as a full cartridge
    // leaves the file it was storing.
    std::vector<std::string> incomplete_files() const;

    static int checksum(const std::uint8_t* bytes, std::size_t count);

  private:
    Bytes bytes_;
    mutable std::optional<std::map<std::string, MdrFile>> files_;  // decoded once
};

}  // namespace corvella::test
