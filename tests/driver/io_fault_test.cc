// Faults outside the program: unreadable tapes, images that cannot be
// written. Each must end with its error line and status, never 0, and must
// leave the tape image as it was.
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

using test::Bytes;
using test::file_exists;
using test::pattern;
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

// Permissions do not stop root; as root the permission cases run the binary
// as the unprivileged user nobody, where this machine allows that.
std::string unprivileged_prefix() {
    if (::geteuid() != 0) return "";
    const std::string prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    Workspace probe;
    ::chmod(probe.dir().c_str(), 0777);
    return run_binary({}, probe.dir(), prefix).status == 0 ? prefix : "unavailable";
}

TEST(IoFaults, EachFaultHasItsErrorAndLeavesTheTapeAlone) {
    struct Case {
        const char* label;
        std::function<void(const Workspace&)> arrange;  // before the run
        std::string prefix;                             // shell words before the binary
        int status;
        bool image_exists;
        bool by_permission;
    };
    const std::vector<Case> cases = {
        {"tape is a directory",
         [](const Workspace& ws) {
             std::filesystem::remove(ws.path("t.tap"));
             std::filesystem::create_directory(ws.path("t.tap"));
         },
         "", 2, false, false},
        {"tape is unreadable", [](const Workspace& ws) { ::chmod(ws.path("t.tap").c_str(), 0); },
         "", 2, false, true},
        {"image path is a directory",
         [](const Workspace& ws) { std::filesystem::create_directory(ws.path("t.mdr")); }, "", 4,
         true, false},
        {"image device is full",
         [](const Workspace& ws) {
             std::filesystem::create_symlink("/dev/full", ws.path("t.mdr"));
         },
         "", 4, true, false},
        {"image path links to the tape itself",
         [](const Workspace& ws) { std::filesystem::create_symlink("t.tap", ws.path("t.mdr")); },
         "", 4, true, false},
        {"image path is a hard link to the tape",
         [](const Workspace& ws) {
             std::filesystem::create_hard_link(ws.path("t.tap"), ws.path("t.mdr"));
         },
         "", 4, true, false},
        {"directory not writable", [](const Workspace& ws) { ::chmod(ws.dir().c_str(), 0555); }, "",
         4, false, true},
        {"file size limit while formatting", [](const Workspace&) {}, "trap '' XFSZ; ulimit -f 64;",
         4, true, false},
    };
    const std::string unprivileged = unprivileged_prefix();
    const Bytes tape = typical_tape();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string prefix = c.prefix;
        if (c.by_permission) {
            if (unprivileged == "unavailable") {
                std::printf("not run: %s (root, and no unprivileged user)\n", c.label);
                continue;
            }
            prefix += unprivileged;
        }
        Workspace ws;
        ::chmod(ws.dir().c_str(), 0755);
        ws.write("t.tap", tape);
        c.arrange(ws);

        const auto r = run_binary({"t.tap"}, ws.dir(), prefix);
        EXPECT_EQ(r.status, c.status);
        char line[8];
        std::snprintf(line, sizeof line, "[E%02d]\n", c.status);
        EXPECT_EQ(r.out, line);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(file_exists(ws.path("t.mdr")), c.image_exists);

        ::chmod(ws.dir().c_str(), 0755);
        if (std::filesystem::is_regular_file(ws.path("t.tap"))) {
            ::chmod(ws.path("t.tap").c_str(), 0644);
            EXPECT_EQ(test::read_file(ws.path("t.tap")), tape);
        }
    }
}

TEST(IoFaults, SameTapeGivesTheSameImage) {
    Workspace ws;
    ws.write("t.tap", typical_tape());
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    const Bytes first = test::read_file(ws.path("t.mdr"));
    ASSERT_EQ(run_binary({"t.tap"}, ws.dir()).status, 0);
    EXPECT_EQ(test::read_file(ws.path("t.mdr")), first);
    EXPECT_TRUE(test::MdrImage(first).problems().empty());
    EXPECT_EQ(test::MdrImage(first).files().size(), 4u);
}

}  // namespace
}  // namespace corvella
