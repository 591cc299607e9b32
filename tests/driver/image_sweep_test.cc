// Every operation through which the image reaches the disk fails in turn:
// the k-th open, write, owner or mode call, close or rename, for k = 1, 2, …
// until a run completes. Each failure must give status 4, leave the tape and
// the previous image exactly as they were, and leave no stray file.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include "driver/image_io.h"
#include "support/mdr_image.h"
#include "support/tape_builder.h"
#include "support/workspace.h"

namespace corvella {
namespace {

using test::Bytes;
using test::entries;
using test::read_file;
using test::Workspace;

constexpr std::size_t sector_bytes = 543;

// The injected fault: which operation fails, and the count so far. A plain
// function pointer cannot carry state, so the sweep's state is the test's.
struct Injection {
    int fail_at = 0;  // 0: nothing fails
    int count = 0;
    bool fired = false;
    bool short_writes = false;  // each write stops at the next sector boundary
    bool refuse_temporary = false;  // the folder takes no new file
    std::size_t written = 0;
    std::vector<std::string> log;
};
Injection injection;

bool fault(const char* what, int error) {
    injection.log.emplace_back(what);
    if (++injection.count != injection.fail_at) return false;
    injection.fired = true;
    errno = error;
    return true;
}

// The operation that was made to fail; cleanup may log more after it.
const std::string& failed_operation() {
    return injection.log.at(static_cast<std::size_t>(injection.fail_at - 1));
}

const ImageIo faulty_io{
    [](const char* path, int flags, mode_t mode) {
        if (injection.refuse_temporary && (flags & O_EXCL) != 0) {
            errno = EACCES;
            return -1;
        }
        return fault("open", ENOSPC) ? -1 : ::open(path, flags, mode);
    },
    [](int fd, const void* data, std::size_t size) -> ssize_t {
        if (fault("write", ENOSPC)) return -1;
        if (injection.short_writes) {
            const std::size_t to_boundary = sector_bytes - injection.written % sector_bytes;
            size = std::min(size, to_boundary);
        }
        const ssize_t n = ::write(fd, data, size);
        if (n > 0) injection.written += static_cast<std::size_t>(n);
        return n;
    },
    [](int fd, uid_t u, gid_t g) { return fault("fchown", EPERM) ? -1 : ::fchown(fd, u, g); },
    [](int fd, mode_t m) { return fault("fchmod", EPERM) ? -1 : ::fchmod(fd, m); },
    [](int fd, off_t n) { return fault("ftruncate", EIO) ? -1 : ::ftruncate(fd, n); },
    [](int fd) {
        const int r = ::close(fd);  // the descriptor is gone either way
        return fault("close", EIO) ? -1 : r;
    },
    [](const char* from, const char* to) {
        return fault("rename", EIO) ? -1 : std::rename(from, to);
    },
};

Bytes three_file_tape() {
    return test::TapeBuilder()
        .file({.type = 0, .name = "loader", .parameter1 = 10}, test::pattern(300, 1))
        .file({.type = 3, .name = "code", .parameter1 = 32768}, test::pattern(3000, 3))
        .data(test::pattern(100, 4))
        .bytes();
}

struct Scenario {
    const char* label;
    bool previous;          // an image stands at the path before the run
    bool short_writes;
    bool refuse_temporary;  // written in place: the previous image is not kept
};

TEST(ImageSweep, EveryFailingOperationGivesCode4AndKeepsThePreviousImage) {
    const std::vector<Scenario> scenarios = {
        {"new image", false, false, false},
        {"replacing an image", true, false, false},
        {"replacing, short writes at sector boundaries", true, true, false},
        {"written in place", true, false, true},
    };
    const Bytes tape = three_file_tape();
    const Bytes previous = test::pattern(200000, 7);
    // A mode the umask takes bits from, so that the mode call is made.
    const mode_t old_umask = ::umask(022);
    for (const auto& s : scenarios) {
        SCOPED_TRACE(s.label);
        int completed_at = 0;
        for (int k = 1; k < 1000 && completed_at == 0; ++k) {
            SCOPED_TRACE("operation " + std::to_string(k));
            Workspace ws;
            const std::string tape_path = ws.write("t.tap", tape);
            if (s.previous) {
                ws.write("t.mdr", previous);
                ::chmod(ws.path("t.mdr").c_str(), 0666);
            }
            const auto before = entries(ws.dir());
            injection = Injection{};
            injection.fail_at = k;
            injection.short_writes = s.short_writes;
            injection.refuse_temporary = s.refuse_temporary;

            const int status = test::run_status({tape_path}, nullptr, &faulty_io);
            EXPECT_EQ(read_file(tape_path), tape);
            if (!injection.fired) {
                ASSERT_EQ(status, 0);
                const test::MdrImage image = test::MdrImage::load(ws.path("t.mdr"));
                EXPECT_EQ(image.problems(), std::vector<std::string>{});
                EXPECT_EQ(image.files().size(), 4u);
                completed_at = k;
                continue;
            }
            EXPECT_EQ(status, 4) << failed_operation();
            if (s.previous && !s.refuse_temporary) {
                EXPECT_EQ(read_file(ws.path("t.mdr")), previous) << failed_operation();
            }
            if (!s.previous) {
                EXPECT_FALSE(test::file_exists(ws.path("t.mdr"))) << failed_operation();
            }
            EXPECT_EQ(entries(ws.dir()), before) << "no stray file after " << failed_operation();
        }
        ASSERT_NE(completed_at, 0);
        // The sweep reached every kind of operation the run makes.
        const std::string all = [] {
            std::string joined;
            for (const auto& op : injection.log) joined += op + " ";
            return joined;
        }();
        EXPECT_NE(all.find("write"), std::string::npos) << all;
        EXPECT_NE(all.find("close"), std::string::npos) << all;
        if (s.short_writes) {
            EXPECT_GE(completed_at, 255) << "one write per sector: " << all;
        }
        if (s.refuse_temporary) {
            EXPECT_NE(all.find("ftruncate"), std::string::npos) << all;
        } else {
            EXPECT_NE(all.find("rename"), std::string::npos) << all;
        }
        if (s.previous && !s.refuse_temporary) {
            EXPECT_NE(all.find("fchmod"), std::string::npos) << all;
        }
    }
    ::umask(old_umask);
}

// The owner call is swept too, where it is made: root replacing another
// user's image.
TEST(ImageSweep, FailingOwnerCallGivesCode4) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root hands an image back to its owner";
    Workspace ws;
    const std::string tape_path = ws.write("t.tap", three_file_tape());
    const Bytes previous = test::pattern(1000, 7);
    ws.write("t.mdr", previous);
    ASSERT_EQ(::chown(ws.path("t.mdr").c_str(), 1234, 5678), 0);
    for (int k = 1;; ++k) {
        injection = Injection{};
        injection.fail_at = k;
        const int status = test::run_status({tape_path}, nullptr, &faulty_io);
        if (!injection.fired) {
            ADD_FAILURE() << "no owner call among " << ::testing::PrintToString(injection.log);
            return;
        }
        if (failed_operation() == "fchown") {
            EXPECT_EQ(status, 4);
            EXPECT_EQ(read_file(ws.path("t.mdr")), previous);
            EXPECT_EQ(entries(ws.dir()), (std::vector<std::string>{"t.mdr", "t.tap"}));
            return;
        }
    }
}

}  // namespace
}  // namespace corvella

#else
#include <gtest/gtest.h>

// Permissions, FIFOs, size limits, signals and POSIX calls: nothing of it
// exists on Windows.
TEST(ImageSweep, PosixOnly) { GTEST_SKIP() << "POSIX by nature"; }
#endif
