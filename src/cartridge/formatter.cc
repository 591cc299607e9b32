#include "cartridge/formatter.h"

#include <array>
#include <cstdio>

namespace corvella {

bool format_cartridge(const std::string& path, const CartridgeName& cartridge_name) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    // The image is written front to back: a large buffer makes it a few
    // system calls instead of one per 4 KiB.
    char buffer[1 << 16];
    std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

    std::array<std::uint8_t, sector_size> sector{};
    bool ok = true;
    for (int n = sector_count; n >= 1 && ok; --n) {
        put_sector_header(sector, static_cast<std::uint8_t>(n), cartridge_name);
        ok = std::fwrite(sector.data(), 1, sector.size(), out) == sector.size();
    }
    if (ok) ok = std::fputc(0, out) != EOF;  // write-protect flag: not protected
    const bool closed = std::fclose(out) == 0;
    return ok && closed;
}

}  // namespace corvella
