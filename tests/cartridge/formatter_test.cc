#include "cartridge/formatter.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "support/mdr_image.h"
#include "support/workspace.h"

namespace corvella {
namespace {

using test::Bytes;
using test::MdrImage;
using test::Workspace;

CartridgeName name_of(const Bytes& bytes) {
    CartridgeName name;
    std::copy(bytes.begin(), bytes.end(), name.begin());
    return name;
}

Bytes text(const char* s) { return Bytes(s, s + 10); }

struct BlankCase {
    const char* label;
    Bytes name;
    int checksum254, checksum253, checksum1;
};

TEST(FormatCartridge, BlankSectorsCarryNameAndChecksum) {
    Bytes e9_then_blanks(10, ' ');
    e9_then_blanks[0] = 0xE9;
    const std::vector<BlankCase> cases = {
        {"blanks", Bytes(10, ' '), 65, 64, 67},
        {"bytes 255", Bytes(10, 255), 0, 254, 2},
        {"bytes 233", Bytes(10, 233), 35, 34, 37},
        {"demo.tap", text("demo.tap  "), 91, 90, 93},
        {"E9 then blanks", e9_then_blanks, 11, 10, 13},
    };
    Workspace ws;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = ws.path("blank.mdr");
        ASSERT_TRUE(format_cartridge(path, name_of(c.name)));
        const MdrImage image = MdrImage::load(path);
        ASSERT_EQ(image.bytes().size(), 137923u);
        EXPECT_EQ(image.bytes().back(), 0);
        EXPECT_EQ(image.sector(254)[14], c.checksum254);
        EXPECT_EQ(image.sector(253)[14], c.checksum253);
        EXPECT_EQ(image.sector(1)[14], c.checksum1);
        for (int n = 254; n >= 1; --n) {
            const Bytes s = image.sector(n);
            ASSERT_EQ(s[0], 1);
            ASSERT_EQ(s[1], n);
            ASSERT_EQ(s[2], 0);
            ASSERT_EQ(s[3], 0);
            ASSERT_TRUE(std::equal(c.name.begin(), c.name.end(), s.begin() + 4)) << n;
            ASSERT_EQ(s[14], MdrImage::checksum(s.data(), 14)) << n;
            ASSERT_TRUE(image.is_blank(n)) << n;
        }
        EXPECT_TRUE(image.problems().empty());
    }
}

TEST(FormatCartridge, ReplacesAnyExistingFile) {
    Workspace ws;
    for (std::size_t size : {std::size_t{10}, std::size_t{300000}}) {
        const std::string path = ws.write("old.mdr", Bytes(size, 0xAA));
        ASSERT_TRUE(format_cartridge(path, name_of(Bytes(10, ' '))));
        EXPECT_EQ(std::filesystem::file_size(path), 137923u);
        EXPECT_TRUE(MdrImage::load(path).problems().empty());
    }
}

TEST(FormatCartridge, FalseWhenTheFileCannotBeCreated) {
    Workspace ws;
    EXPECT_FALSE(format_cartridge(ws.path("missing/dir.mdr"), name_of(Bytes(10, ' '))));
    EXPECT_FALSE(format_cartridge(ws.dir(), name_of(Bytes(10, ' '))));
}

// /dev/full accepts the open and the buffered writes; the failure shows when
// the stream flushes, at the latest when it closes.
TEST(FormatCartridge, FalseWhenTheDeviceIsFull) {
    ASSERT_TRUE(std::filesystem::exists("/dev/full"));
    EXPECT_FALSE(format_cartridge("/dev/full", name_of(Bytes(10, ' '))));
}

// Under a file size limit a write fails part way (SIGXFSZ ignored, so the
// write returns EFBIG instead of killing the process).
TEST(FormatCartridgeDeathTest, FalseWhenAWriteFailsPartWay) {
    Workspace ws;
    const std::string path = ws.path("limited.mdr");
    for (rlim_t limit : {rlim_t{0}, rlim_t{100000}, rlim_t{137922}}) {
        const auto format_under_limit = [&] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit r{limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
            std::_Exit(format_cartridge(path, name_of(Bytes(10, ' '))) ? 0 : 1);
        };
        EXPECT_EXIT(format_under_limit(), ::testing::ExitedWithCode(1), "") << "limit " << limit;
        EXPECT_EQ(std::filesystem::file_size(path), limit);
    }
}

}  // namespace
}  // namespace corvella
