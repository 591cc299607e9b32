// How a run meets the file system: every fault outside the program ends with
// its error line and status, never 0; the tape is never changed; the image
// path holds either the previous file exactly as it was or one run's whole
// image; and no temporary file is left behind.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "support/mdr_image.h"
#include "support/tape_builder.h"
#include "support/workspace.h"

namespace corvella {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::entries;
using test::file_exists;
using test::pattern;
using test::read_file;
using test::run_binary;
using test::TapeBuilder;
using test::Workspace;

Bytes typical_tape() {
    return TapeBuilder()
        .file({.type = 0, .name = "loader", .parameter1 = 10}, pattern(300, 1))
        .file({.type = 3, .name = "screen", .parameter1 = 16384}, pattern(6912, 2))
        .file({.type = 3, .name = "code", .parameter1 = 32768}, pattern(20000, 3))
        .bytes();
}

// Not an image of this tape: a previous file that must survive a failure.
const Bytes previous_image = pattern(5000, 9);

// Permissions do not stop root; as root the permission cases run the binary
// as the unprivileged user nobody.
std::string unprivileged_prefix() {
    if (::geteuid() != 0) return "";
    const std::string prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    Workspace probe;
    ::chmod(probe.dir().c_str(), 0777);
    return run_binary({}, probe.dir(), prefix).status == 0 ? prefix : "unavailable";
}

enum class Left { nothing, previous, converted, untouched };

struct Case {
    const char* label;
    std::function<void(const Workspace&)> arrange;  // before the run
    std::string prefix;                             // shell words before the binary
    int status;
    Left left;                 // what stands at t.mdr afterwards
    bool unprivileged = false;
    mode_t mode = 0;           // of the image afterwards, when not 0
};

void write_previous(const Workspace& ws, mode_t mode = 0644) {
    ws.write("t.mdr", previous_image);
    ::chmod(ws.path("t.mdr").c_str(), mode);
}

void check_converted(const Bytes& image) {
    const test::MdrImage mdr(image);
    EXPECT_EQ(mdr.problems(), std::vector<std::string>{});
    EXPECT_EQ(mdr.files().size(), 4u);
}

TEST(IoFaults, EachFaultHasItsErrorAndLeavesNoStrayFile) {
    const std::vector<Case> cases = {
        {"tape is a directory",
         [](const Workspace& ws) {
             fs::remove(ws.path("t.tap"));
             fs::create_directory(ws.path("t.tap"));
         },
         "", 2, Left::nothing},
        {"tape is unreadable", [](const Workspace& ws) { ::chmod(ws.path("t.tap").c_str(), 0); },
         "", 2, Left::nothing, true},
        {"image path is a directory",
         [](const Workspace& ws) { fs::create_directory(ws.path("t.mdr")); }, "", 4,
         Left::untouched},
        {"image path is a FIFO",
         [](const Workspace& ws) { ::mkfifo(ws.path("t.mdr").c_str(), 0666); }, "timeout 10", 4,
         Left::untouched},
        {"image path links to a FIFO",
         [](const Workspace& ws) {
             ::mkfifo(ws.path("fifo").c_str(), 0666);
             fs::create_symlink("fifo", ws.path("t.mdr"));
         },
         "timeout 10", 4, Left::untouched},
        {"image path links to a device",
         [](const Workspace& ws) { fs::create_symlink("/dev/full", ws.path("t.mdr")); }, "", 4,
         Left::untouched},
        {"image path links to the tape itself",
         [](const Workspace& ws) { fs::create_symlink("t.tap", ws.path("t.mdr")); }, "", 4,
         Left::untouched},
        {"image path is a hard link to the tape",
         [](const Workspace& ws) { fs::create_hard_link(ws.path("t.tap"), ws.path("t.mdr")); }, "",
         4, Left::untouched},
        {"folder not writable, no image",
         [](const Workspace& ws) { ::chmod(ws.dir().c_str(), 0555); }, "", 4, Left::nothing, true},
        {"folder not writable, image writable: written in place",
         [](const Workspace& ws) {
             write_previous(ws, 0666);
             ::chmod(ws.dir().c_str(), 0555);
         },
         "", 0, Left::converted, true},
        {"sticky folder, another user's writable image: written in place",
         [](const Workspace& ws) {
             write_previous(ws, 0666);
             ::chmod(ws.dir().c_str(), 01777);
         },
         "", 0, Left::converted, true},
        {"file size limit, signal at its default", [](const Workspace&) {}, "ulimit -f 100;", 4,
         Left::nothing},
        {"file size limit over a previous image", [](const Workspace& ws) { write_previous(ws); },
         "ulimit -f 100;", 4, Left::previous},
        {"a 64 KiB stack", [](const Workspace&) {}, "ulimit -s 64;", 0, Left::converted},
        {"read-only image, unprivileged", [](const Workspace& ws) { write_previous(ws, 0444); },
         "", 4, Left::previous, true},
        {"umask 0222, unprivileged: converts as cp would", [](const Workspace&) {}, "umask 0222;",
         0, Left::converted, true, 0444},
        {"the image's mode is kept", [](const Workspace& ws) { write_previous(ws, 0604); }, "", 0,
         Left::converted, false, 0604},
    };
    const std::string unprivileged = unprivileged_prefix();
    const Bytes tape = typical_tape();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string prefix = c.prefix;
        if (c.unprivileged) {
            if (unprivileged == "unavailable") {
                GTEST_SKIP() << "no unprivileged user to run as: " << c.label;
            }
            prefix += " " + unprivileged;
        }
        Workspace ws;
        ::chmod(ws.dir().c_str(), 0777);
        ws.write("t.tap", tape);
        ::chmod(ws.path("t.tap").c_str(), 0644);
        c.arrange(ws);
        auto expected_entries = entries(ws.dir());
        if (c.left == Left::converted && !file_exists(ws.path("t.mdr"))) {
            expected_entries.push_back("t.mdr");
            std::sort(expected_entries.begin(), expected_entries.end());
        }
        const auto link_before = fs::symlink_status(ws.path("t.mdr")).type();

        const auto r = run_binary({"t.tap"}, ws.dir(), prefix);
        ::chmod(ws.dir().c_str(), 0755);
        EXPECT_EQ(r.status, c.status);
        char line[8];
        std::snprintf(line, sizeof line, "[E%02d]\n", c.status);
        EXPECT_EQ(r.out, c.status == 0 ? "" : line);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(entries(ws.dir()), expected_entries) << "no stray file";

        switch (c.left) {
            case Left::nothing:
                EXPECT_FALSE(file_exists(ws.path("t.mdr")));
                break;
            case Left::previous:
                EXPECT_EQ(read_file(ws.path("t.mdr")), previous_image);
                break;
            case Left::converted:
                check_converted(read_file(ws.path("t.mdr")));
                break;
            case Left::untouched:
                EXPECT_EQ(fs::symlink_status(ws.path("t.mdr")).type(), link_before);
                break;
        }
        if (c.mode != 0) {
            struct stat st {};
            ASSERT_EQ(::stat(ws.path("t.mdr").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        if (fs::is_regular_file(ws.path("t.tap"))) {
            ::chmod(ws.path("t.tap").c_str(), 0644);
            EXPECT_EQ(read_file(ws.path("t.tap")), tape) << "the tape is never written";
        }
    }
}

// The image that umask 0222 left is read-only to its owner: a second run is
// refused as a second cp would be, and the image stays as it was.
TEST(IoFaults, ReadOnlyImageFromUmaskRefusesTheNextRun) {
    const std::string unprivileged = unprivileged_prefix();
    if (unprivileged == "unavailable") GTEST_SKIP() << "no unprivileged user to run as";
    Workspace ws;
    ::chmod(ws.dir().c_str(), 0777);
    ws.write("t.tap", typical_tape());
    ::chmod(ws.path("t.tap").c_str(), 0644);
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir(), "umask 0222; " + unprivileged).status, 0);
    const Bytes first = read_file(ws.path("t.mdr"));
    const auto r = run_binary({"t.tap"}, ws.dir(), "umask 0222; " + unprivileged);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.out, "[E04]\n");
    EXPECT_EQ(read_file(ws.path("t.mdr")), first);
    EXPECT_EQ(entries(ws.dir()), (std::vector<std::string>{"t.mdr", "t.tap"}));
}

// Root replaces a read-only image, as cp does, and hands it back to its owner.
TEST(IoFaults, RootKeepsTheReplacedImagesModeAndOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the image another owner";
    Workspace ws;
    ws.write("t.tap", typical_tape());
    write_previous(ws, 0440);
    ASSERT_EQ(::chown(ws.path("t.mdr").c_str(), 1234, 5678), 0);
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(ws.path("t.mdr").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0440u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    check_converted(read_file(ws.path("t.mdr")));
}

TEST(IoFaults, LinksAtTheImagePath) {
    Workspace ws;
    ws.write("t.tap", typical_tape());
    fs::create_directory(ws.path("emulator"));

    // A link to a regular file: the file is replaced, the link stays.
    ws.write("emulator/game.mdr", previous_image);
    fs::create_symlink("emulator/game.mdr", ws.path("t.mdr"));
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    EXPECT_TRUE(fs::is_symlink(ws.path("t.mdr")));
    check_converted(read_file(ws.path("emulator/game.mdr")));
    EXPECT_EQ(entries(ws.path("emulator")), std::vector<std::string>{"game.mdr"});

    // A dangling link: its target is created.
    fs::remove(ws.path("t.mdr"));
    fs::create_symlink(ws.path("emulator/new.mdr"), ws.path("t.mdr"));
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    EXPECT_TRUE(fs::is_symlink(ws.path("t.mdr")));
    check_converted(read_file(ws.path("emulator/new.mdr")));

    // A second hard link keeps the old image; the image path gets the new.
    fs::remove(ws.path("t.mdr"));
    ws.write("t.mdr", previous_image);
    fs::create_hard_link(ws.path("t.mdr"), ws.path("other.mdr"));
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    check_converted(read_file(ws.path("t.mdr")));
    EXPECT_EQ(read_file(ws.path("other.mdr")), previous_image);
    EXPECT_EQ(entries(ws.dir()),
              (std::vector<std::string>{"emulator", "other.mdr", "t.mdr", "t.tap"}));
}

// Standard output whose reader has gone: the status still says what happened.
TEST(IoFaults, ClosedStandardOutputKeepsTheStatus) {
    Workspace ws;
    ws.write("good.tap", typical_tape());
    Bytes cut = typical_tape();
    cut.resize(cut.size() - 100);
    ws.write("cut.tap", cut);
    for (const auto& [tape, status] : {std::pair{"good.tap", 0}, std::pair{"cut.tap", 3}}) {
        const std::string command = "cd '" + ws.dir() + "' && bash -c '{ sleep 0.2; \"" +
                                    std::string(CORVELLA_BINARY) + "\" " + tape +
                                    "; } | true; exit ${PIPESTATUS[0]}'";
        EXPECT_EQ(test::run_shell(command).status, status) << tape;
    }
}

TEST(IoFaults, SameTapeGivesTheSameImage) {
    Workspace ws;
    ws.write("t.tap", typical_tape());
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    const Bytes first = read_file(ws.path("t.mdr"));
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    EXPECT_EQ(read_file(ws.path("t.mdr")), first);
    check_converted(first);
}

}  // namespace
}  // namespace corvella

#else
#include <gtest/gtest.h>

// Permissions, FIFOs, size limits, signals and POSIX calls: nothing of it
// exists on Windows.
TEST(IoFaults, PosixOnly) { GTEST_SKIP() << "POSIX by nature"; }
#endif
