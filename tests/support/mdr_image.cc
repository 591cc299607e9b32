#include "support/mdr_image.h"

#include <algorithm>
#include <cstring>

#include "support/files.h"

namespace corvella::test {
namespace {

constexpr std::size_t data_offset = 30;

std::string text(const std::uint8_t* p, std::size_t n) { return std::string(p, p + n); }

struct Chain {
    std::vector<MdrRecord> records;
};

std::map<std::string, Chain> chains(const MdrImage& image) {
    std::map<std::string, Chain> out;
    for (int n : image.used_sectors()) {
        auto r = image.record(n);
        out[r->name].records.push_back(*r);
    }
    for (auto& [name, chain] : out) {
        std::sort(chain.records.begin(), chain.records.end(),
                  [](const MdrRecord& a, const MdrRecord& b) { return a.number < b.number; });
    }
    return out;
}

// Records 0..k-1 each once, and only the last may carry the last-record flag.
bool chain_numbered(const Chain& chain) {
    for (std::size_t i = 0; i < chain.records.size(); ++i) {
        if (chain.records[i].number != static_cast<int>(i)) return false;
        const bool last = i + 1 == chain.records.size();
        if ((chain.records[i].flags & 2) != 0 && !last) return false;
    }
    return true;
}

bool chain_complete(const Chain& chain) {
    for (std::size_t i = 0; i < chain.records.size(); ++i) {
        if (chain.records[i].number != static_cast<int>(i)) return false;
        const bool last = i + 1 == chain.records.size();
        if (((chain.records[i].flags & 2) != 0) != last) return false;
    }
    return !chain.records.empty();
}

}  // namespace

MdrImage MdrImage::load(const std::string& path) { return MdrImage(read_file(path)); }

MdrImage::MdrImage(Bytes bytes) : bytes_(std::move(bytes)) {}

int MdrImage::checksum(const std::uint8_t* bytes, std::size_t count) {
    unsigned long sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
    return static_cast<int>(sum % 255);
}

std::span<const std::uint8_t> MdrImage::sector_view(int n) const {
    const std::size_t at = static_cast<std::size_t>(254 - n) * mdr_sector_size;
    return std::span<const std::uint8_t>(bytes_).subspan(at, mdr_sector_size);
}

Bytes MdrImage::sector(int n) const {
    const auto s = sector_view(n);
    return Bytes(s.begin(), s.end());
}

// The fuzzer checks every sector of every image, and with the sanitizers'
// checks on every byte this loop took most of its time. The bytes are in
// bounds: the sector view is taken from an image of the right size.
__attribute__((no_sanitize("address", "undefined"))) bool MdrImage::is_blank(int n) const {
    const std::uint8_t* p = sector_view(n).data() + 15;
    constexpr std::size_t count = mdr_sector_size - 15;  // 528, a multiple of 8
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        any |= word;
    }
    return any == 0;
}

std::optional<MdrRecord> MdrImage::record(int n) const {
    const auto s = sector_view(n);
    if ((s[15] & 4) == 0) return std::nullopt;
    MdrRecord r;
    r.sector = n;
    r.flags = s[15];
    r.number = s[16];
    r.length = s[17] | s[18] << 8;
    r.name = text(&s[19], 10);
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(r.length), 512);
    r.bytes.assign(s.begin() + data_offset, s.begin() + static_cast<long>(data_offset + length));
    return r;
}

std::vector<int> MdrImage::used_sectors() const {
    std::vector<int> out;
    if (bytes_.size() != mdr_image_size) return out;  // problems() says so
    for (int n = 254; n >= 1; --n) {
        if ((sector_view(n)[15] & 4) != 0) out.push_back(n);
    }
    return out;
}

const std::map<std::string, MdrFile>& MdrImage::files() const {
    if (files_) return *files_;
    auto& out = files_.emplace();
    for (const auto& [name, chain] : chains(*this)) {
        if (!chain_complete(chain)) continue;
        Bytes all;
        MdrFile file;
        file.name = name;
        for (const auto& r : chain.records) {
            all.insert(all.end(), r.bytes.begin(), r.bytes.end());
            file.sectors.push_back(r.sector);
        }
        if (all.size() < 9) continue;
        file.header.assign(all.begin(), all.begin() + 9);
        file.data.assign(all.begin() + 9, all.end());
        out[name] = file;
    }
    return out;
}

std::vector<std::string> MdrImage::incomplete_files() const {
    std::vector<std::string> out;
    for (const auto& [name, chain] : chains(*this)) {
        if (!chain_complete(chain)) out.push_back(name);
    }
    return out;
}

std::vector<std::string> MdrImage::problems() const {
    std::vector<std::string> out;
    if (bytes_.size() != mdr_image_size) {
        out.push_back("image is " + std::to_string(bytes_.size()) + " bytes");
        return out;
    }
    if (bytes_.back() != 0) out.push_back("write-protect flag set");
    for (int n = 254; n >= 1; --n) {
        const auto s = sector_view(n);
        const auto report = [&out, n](const char* what) {
            out.push_back("sector " + std::to_string(n) + ": " + what);
        };
        if (s[0] != 1 || s[1] != n || s[2] != 0 || s[3] != 0) report("header");
        if (s[14] != checksum(&s[0], 14)) report("header checksum");
        const int flags = s[15];
        if (flags == 0) {
            if (!is_blank(n)) report("blank sector not zero");
            continue;
        }
        if (flags != 4 && flags != 6) report("record flags");
        if (s[29] != checksum(&s[15], 14)) report("descriptor checksum");
        if (s[542] != checksum(&s[30], 512)) report("data checksum");
        const int length = s[17] | s[18] << 8;
        if (length > 512) report("record length");
        if (std::any_of(s.begin() + 30 + std::min(length, 512), s.begin() + 542,
                        [](std::uint8_t b) { return b != 0; })) {
            report("bytes past the record length");
        }
    }
    // Every sector header carries the same cartridge name.
    const auto first = sector_view(254);
    for (int n = 253; n >= 1; --n) {
        const auto s = sector_view(n);
        if (!std::equal(s.begin() + 4, s.begin() + 14, first.begin() + 4)) {
            out.push_back("sector " + std::to_string(n) + ": cartridge name");
        }
    }
    for (const auto& [name, chain] : chains(*this)) {
        if (!chain_numbered(chain)) out.push_back("record chain of " + name);
    }
    return out;
}

}  // namespace corvella::test
