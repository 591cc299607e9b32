#include "cartridge/allocation.h"

#include "base/fail.h"

namespace corvella {

void advance_next_sector(Cartridge& cartridge) {
    std::uint8_t skip = 2;
    std::uint8_t steps = 0;
    for (;;) {
        cartridge.next_sector = cartridge.next_sector == 1
                                    ? static_cast<std::uint8_t>(sector_count)
                                    : static_cast<std::uint8_t>(cartridge.next_sector - 1);
        if (++steps == sector_count) fail(error_cartridge_full);
        if (skip != 0) --skip;
        if (skip != 0) continue;
        if (cartridge.sector_map[cartridge.next_sector - 1] != 0) continue;
        return;
    }
}

}  // namespace corvella
