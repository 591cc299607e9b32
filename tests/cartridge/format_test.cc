#include "cartridge/format.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvella {
namespace {

TEST(SectorOffset, SectorsRunFrom254DownToOne) {
    EXPECT_EQ(sector_offset(254), 0);
    EXPECT_EQ(sector_offset(253), 543);
    EXPECT_EQ(sector_offset(2), 136836);
    EXPECT_EQ(sector_offset(1), 137379);
}

TEST(MdrChecksum, IsTheUnsignedSumModulo255) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        int expected;
    };
    const std::vector<Case> cases = {
        {{}, 0},
        {{255}, 0},  // a multiple of 255 gives 0, never 255
        {{254}, 254},
        {{255, 255, 1}, 1},
        {{128, 128}, 1},  // bytes above 127 count unsigned
        {std::vector<std::uint8_t>(512, 255), 0},
        {std::vector<std::uint8_t>(512, 1), 512 % 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mdr_checksum(c.bytes), c.expected) << "length " << c.bytes.size();
    }
}

TEST(Store16, LittleAndBigEndian) {
    std::uint8_t b[2];
    store_le16(b, 512);
    EXPECT_EQ(b[0], 0x00);
    EXPECT_EQ(b[1], 0x02);
    store_le16(b, 109);
    EXPECT_EQ(b[0], 0x6D);
    EXPECT_EQ(b[1], 0x00);
    store_be16(b, 0x0A14);
    EXPECT_EQ(b[0], 0x0A);
    EXPECT_EQ(b[1], 0x14);
}

}  // namespace
}  // namespace corvella
