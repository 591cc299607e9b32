// The run among other processes: interrupted by a signal, or racing other
// runs for the same image path.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "support/mdr_image.h"
#include "support/tape_builder.h"
#include "support/workspace.h"

namespace corvella {
namespace {

using test::Bytes;
using test::entries;
using test::read_file;
using test::Workspace;

Bytes sixteen_file_tape(std::uint8_t seed) {
    test::TapeBuilder tape;
    for (int i = 0; i < 16; ++i) {
        tape.file({.type = 3, .name = "part", .parameter1 = 32768},
                  test::pattern(1500, static_cast<std::uint8_t>(seed + i)));
    }
    return tape.bytes();
}

bool has_temporary(const std::string& dir) {
    for (const auto& name : entries(dir)) {
        if (name.find(".corvella-") != std::string::npos) return true;
    }
    return false;
}

// The tape is a FIFO fed half a tape and then held open, so that the run is
// caught in the middle, its temporary file created, when the signal comes.
TEST(Process, SignalRemovesTheTemporaryFileAndKillsTheRun) {
    const Bytes tape = sixteen_file_tape(1);
    const Bytes previous = test::pattern(1000, 5);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        Workspace ws;
        ws.write("t.mdr", previous);
        ASSERT_EQ(::mkfifo(ws.path("t.tap").c_str(), 0644), 0);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::chdir(ws.dir().c_str()) != 0) ::_exit(125);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            // A shell's background job would start with SIGINT ignored.
            std::signal(signal_number, SIG_DFL);
            ::execl(CORVELLA_BINARY, CORVELLA_BINARY, "t.tap", static_cast<char*>(nullptr));
            ::_exit(126);
        }
        const int feed = ::open(ws.path("t.tap").c_str(), O_WRONLY);
        ASSERT_GE(feed, 0);
        ASSERT_EQ(::write(feed, tape.data(), tape.size() / 2), static_cast<ssize_t>(tape.size() / 2));
        for (int i = 0; i < 500 && !has_temporary(ws.dir()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(has_temporary(ws.dir())) << "the run never got as far as its temporary file";

        ::kill(child, signal_number);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        ::close(feed);
        ASSERT_TRUE(WIFSIGNALED(raw)) << "exited with " << WEXITSTATUS(raw);
        EXPECT_EQ(WTERMSIG(raw), signal_number);
        EXPECT_EQ(read_file(ws.path("t.mdr")), previous);
        EXPECT_EQ(entries(ws.dir()), (std::vector<std::string>{"t.mdr", "t.tap"}));
    }
}

// demo.tap and demo.TAP both give demo.mdr; xargs -P runs them together.
// Whoever renames last wins, but with a whole image of its own.
TEST(Process, ConcurrentRunsLeaveOneRunsWholeImage) {
    Workspace ws;
    ws.write("demo.tap", sixteen_file_tape(1));
    ws.write("demo.TAP", sixteen_file_tape(100));
    std::vector<Bytes> alone;
    for (const char* tape : {"demo.tap", "demo.TAP"}) {
        ASSERT_EQ(test::run_binary({tape}, ws.dir()).status, 0);
        alone.push_back(read_file(ws.path("demo.mdr")));
        EXPECT_EQ(test::MdrImage(alone.back()).problems(), std::vector<std::string>{});
    }
    ASSERT_NE(alone[0], alone[1]);
    // A reader looks at the image all the while: it must only ever see one
    // run's whole image, never one being written.
    std::atomic<bool> running{true};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (running) {
            std::FILE* in = std::fopen(ws.path("demo.mdr").c_str(), "rb");
            if (in == nullptr) continue;
            Bytes seen(137924);
            seen.resize(std::fread(seen.data(), 1, seen.size(), in));
            std::fclose(in);
            ++reads;
            if (seen != alone[0] && seen != alone[1]) ++partial;
        }
    });

    std::string command = "cd '" + ws.dir() + "' && s=0; for i in 1 2 3 4; do ";
    for (const char* tape : {"demo.tap", "demo.TAP", "demo.tap", "demo.TAP"}) {
        command += std::string("'") + CORVELLA_BINARY + "' " + tape + " & ";
    }
    command += "done; for j in $(jobs -p); do wait $j || s=1; done; exit $s";
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        ASSERT_EQ(test::run_shell(command).status, 0);
        const Bytes image = read_file(ws.path("demo.mdr"));
        EXPECT_TRUE(image == alone[0] || image == alone[1]) << "a mix of runs";
        EXPECT_EQ(entries(ws.dir()), (std::vector<std::string>{"demo.TAP", "demo.mdr", "demo.tap"}));
    }
    running = false;
    reader.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(partial, 0) << "of " << reads << " reads, some saw part of an image";
}

}  // namespace
}  // namespace corvella

