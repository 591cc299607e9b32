#include "cartridge/mdr_layout.h"

#include <gtest/gtest.h>

#include <span>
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

// The sum is taken a word at a time and folded once per run of words: every
// length across two runs, at every alignment, with the largest bytes (the
// most a lane can hold) and with mixed ones, against a byte-at-a-time sum.
TEST(MdrChecksum, AgreesWithAByteAtATimeSumAtEveryLengthAndAlignment) {
    std::vector<std::uint8_t> mixed(2100 + 8);
    std::uint32_t state = 1;
    for (auto& b : mixed) {
        state = state * 1103515245 + 12345;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    const std::vector<std::uint8_t> largest(mixed.size(), 255);
    const std::vector<const std::vector<std::uint8_t>*> inputs = {&largest, &mixed};
    for (const auto* bytes : inputs) {
        for (std::size_t start = 0; start < 8; ++start) {
            unsigned expected = 0;
            for (std::size_t length = 0; start + length <= bytes->size(); ++length) {
                const std::span<const std::uint8_t> part(bytes->data() + start, length);
                ASSERT_EQ(mdr_checksum(part), expected)
                    << "start " << start << " length " << length;
                if (start + length < bytes->size()) {
                    expected = (expected + (*bytes)[start + length]) % 255;
                }
            }
        }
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
