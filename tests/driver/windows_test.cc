// Windows paths and files: drive letters, backslashes, spaces and names
// beyond ASCII, reserved device names, and replacing an image on any drive.
// The links to the tape are made from the Linux side by
// scripts/test-windows.sh, since Wine cannot make them.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>

#include "support/mdr_image.h"
#include "support/tape_builder.h"
#include "support/workspace.h"

namespace corvella {
namespace {

using test::Bytes;
using test::MdrImage;
using test::read_file;
using test::run_status;
using test::Workspace;

Bytes tape() {
    return test::TapeBuilder()
        .file({.type = 3, .name = "code", .parameter1 = 32768}, test::pattern(2000))
        .bytes();
}

std::string windows_path(const std::string& generic) {
    std::string out = generic;
    for (auto& c : out) {
        if (c == '/') c = '\\';
    }
    return out;
}

std::string name_in(const Bytes& image) {
    const auto s = MdrImage(image).sector(254);
    return std::string(s.begin() + 4, s.begin() + 14);
}

TEST(Windows, PathsAsTypedGiveTheCartridgeName) {
    Workspace ws;
    std::filesystem::create_directory(ws.path("my tapes"));
    ws.write("my tapes/a game.tap", tape());
    const std::string typed = windows_path(ws.path("my tapes/a game.tap"));
    ASSERT_EQ(typed[1], ':') << "a path with a drive letter: " << typed;
    ASSERT_EQ(run_status({typed}), 0);
    const Bytes image = read_file(ws.path("my tapes/a game.mdr"));
    EXPECT_EQ(MdrImage(image).problems(), std::vector<std::string>{});
    EXPECT_EQ(name_in(image), typed.substr(0, 10));
}

TEST(Windows, NamesBeyondAsciiConvert) {
    Workspace ws;
    for (const std::string name : {"\xD0\xB4\xD0\xBE\xD0\xBC.tap",  // дом
                                   "\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0.tap"}) {  // ゲーム
        SCOPED_TRACE(name);
        const std::string path = ws.path(name);
        const auto stem = std::filesystem::u8path(path.substr(0, path.size() - 3) + "mdr");
        {
            std::FILE* out = ::_wfopen(std::filesystem::u8path(path).c_str(), L"wb");
            ASSERT_NE(out, nullptr);
            const Bytes t = tape();
            std::fwrite(t.data(), 1, t.size(), out);
            std::fclose(out);
        }
        ASSERT_EQ(run_status({path}), 0);
        ASSERT_TRUE(std::filesystem::exists(stem));
        EXPECT_EQ(std::filesystem::file_size(stem), 137923u);
    }
}

// Drive C: is Wine's own folder, drive Z: the Linux root; on both the image
// is replaced (the identity check once refused every re-conversion on A:).
TEST(Windows, ReconvertingReplacesTheImageOnEveryDrive) {
    Workspace ws;
    ws.write("t.tap", tape());
    std::vector<std::string> paths = {windows_path(ws.path("t.tap"))};
    std::optional<Workspace> on_z;
    if (std::filesystem::exists("Z:\\tmp")) {
        on_z.emplace("Z:/tmp");
        std::filesystem::copy_file(ws.path("t.tap"), on_z->path("t.tap"));
        paths.push_back(windows_path(on_z->path("t.tap")));
    }
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        ASSERT_EQ(run_status({path}), 0);
        const std::string image = path.substr(0, path.size() - 3) + "mdr";
        test::Workspace scratch;
        std::filesystem::resize_file(image, 100);
        ASSERT_EQ(run_status({path}), 0) << "a second run over the first image";
        EXPECT_EQ(std::filesystem::file_size(image), 137923u);
        EXPECT_EQ(MdrImage::load(image).problems(), std::vector<std::string>{});
    }
}

// An emulator holding the image open: the replacement fails, and the image
// stays as it was.
TEST(Windows, ImageHeldOpenIsLeftAsItWas) {
    Workspace ws;
    const std::string tape_path = ws.write("t.tap", tape());
    const Bytes previous = test::pattern(3000, 5);
    ws.write("t.mdr", previous);
    const std::wstring image = std::filesystem::u8path(ws.path("t.mdr")).wstring();
    HANDLE held = ::CreateFileW(image.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const int status = run_status({tape_path});
    ::CloseHandle(held);
    EXPECT_EQ(status, 4);
    EXPECT_EQ(read_file(ws.path("t.mdr")), previous);
    EXPECT_EQ(test::entries(ws.dir()), (std::vector<std::string>{"t.mdr", "t.tap"}));
}

// NUL reads as an empty tape; its image would be the NUL device, where the
// conversion would vanish and still report success.
TEST(Windows, ReservedDeviceNamesAreNoImage) {
    for (const char* path : {"nul.tap", "NUL.TAP"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(run_status({path}), 4);
    }
}

}  // namespace
}  // namespace corvella
