// Round trips through other people's code: tapes made by zmakebas and pasmo,
// converted by the binary, read back by libspectrum and listed by listbasic.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>

#include "interop/spectrum_checker.h"
#include "support/conversion.h"
#include "support/tape_builder.h"
#include "support/tzx_builder.h"
#include "support/workspace.h"

namespace corvella {
namespace {

using test::Bytes;
using test::read_file;
using test::Workspace;

using Shell = test::ProcessResult;

Shell sh(const Workspace& ws, const std::string& command) {
    return test::run_shell("cd '" + ws.dir() + "' && " + command + " 2>&1");
}

void must(const Workspace& ws, const std::string& command) {
    const Shell r = sh(ws, command);
    ASSERT_EQ(r.status, 0) << command << "\n" << r.out;
}

// Assembles `length` bytes at `org` into a TAP with pasmo.
void code_tape(const Workspace& ws, const std::string& tap, int org, std::size_t length,
               const std::string& name, const std::string& mode = "--tap") {
    const Bytes bytes = test::pattern(length, static_cast<std::uint8_t>(length));
    std::ostringstream asm_text;
    asm_text << " org " << org << "\n";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        asm_text << (i % 16 == 0 ? (i ? "\n defb " : " defb ") : ",") << int{bytes[i]};
    }
    asm_text << "\n";
    const std::string source = asm_text.str();
    ws.write(name + ".asm", Bytes(source.begin(), source.end()));
    must(ws, std::string(PASMO) + " --name " + name + " " + mode + " " + name + ".asm " + tap);
}

void basic_tape(const Workspace& ws, const std::string& tap, const std::string& flags) {
    const std::string program =
        "10 REM made by zmakebas\n20 FOR i=1 TO 10: PRINT i: NEXT i\n30 SAVE *\"m\";1;\"x\"\n";
    ws.write("prog.bas", Bytes(program.begin(), program.end()));
    must(ws, std::string(ZMAKEBAS) + " " + flags + " -n basic -o " + tap + " prog.bas");
}

void cat(const Workspace& ws, const std::vector<std::string>& parts, const std::string& tap) {
    std::string command = "cat";
    for (const auto& p : parts) command += " " + p;
    must(ws, command + " > " + tap);
}

std::string numbered(const char* prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, n);
    return text;
}

struct TapeKind {
    const char* label;
    std::function<void(const Workspace&)> make;  // writes tape.tap
};

const std::vector<TapeKind>& tape_kinds() {
    static const std::vector<TapeKind> kinds = {
        {"basic with autostart", [](const Workspace& ws) { basic_tape(ws, "tape.tap", "-a 10"); }},
        {"basic without autostart", [](const Workspace& ws) { basic_tape(ws, "tape.tap", ""); }},
        {"machine code", [](const Workspace& ws) { code_tape(ws, "tape.tap", 32768, 300, "mc"); }},
        {"loader and code",
         [](const Workspace& ws) { code_tape(ws, "tape.tap", 30000, 700, "game", "--tapbas"); }},
        {"screen", [](const Workspace& ws) { code_tape(ws, "tape.tap", 16384, 6912, "scr"); }},
        {"whole memory",
         [](const Workspace& ws) { code_tape(ws, "tape.tap", 16384, 49152, "mem"); }},
        {"record edges",
         [](const Workspace& ws) {
             std::vector<std::string> parts;
             for (int length : {502, 503, 504, 1014, 1015, 1016}) {
                 const std::string name = numbered("e", length);
                 const std::string part = name + ".tap";
                 code_tape(ws, part, 40000, static_cast<std::size_t>(length), name);
                 parts.push_back(part);
             }
             cat(ws, parts, "tape.tap");
         }},
        {"headerless",
         [](const Workspace& ws) {
             code_tape(ws, "headed.tap", 50000, 1200, "raw");
             must(ws, "tail -c +22 headed.tap > tape.tap");  // drop the 21-byte header block
         }},
        {"program, screen and code",
         [](const Workspace& ws) {
             basic_tape(ws, "a.tap", "-a 20");
             code_tape(ws, "b.tap", 16384, 6912, "screen");
             code_tape(ws, "c.tap", 24000, 20000, "code");
             cat(ws, {"a.tap", "b.tap", "c.tap"}, "tape.tap");
         }},
        {"eighteen files",
         [](const Workspace& ws) {
             std::vector<std::string> parts;
             for (int i = 0; i < 18; ++i) {
                 const std::string name = numbered("part", i);
                 const std::string part = name + ".tap";
                 code_tape(ws, part, 32768 + i, static_cast<std::size_t>(10 + i), name);
                 parts.push_back(part);
             }
             cat(ws, parts, "tape.tap");
         }},
    };
    return kinds;
}

// The catalogue as a one-program TAP, so that listbasic can list it.
Bytes catalogue_tape(const test::Bytes& program) {
    const auto length = static_cast<std::uint16_t>(program.size());
    return test::TapeBuilder()
        .header({.type = 0,
                 .name = "Info",
                 .data_length = length,
                 .parameter1 = 32768,
                 .parameter2 = length})
        .data(program)
        .bytes();
}

class RealTapes : public ::testing::TestWithParam<TapeKind> {};

TEST_P(RealTapes, RoundTripThroughLibspectrum) {
    Workspace ws;
    GetParam().make(ws);
    if (HasFatalFailure()) return;
    const Shell listed = sh(ws, std::string(TZXLIST) + " tape.tap");
    ASSERT_EQ(listed.status, 0) << listed.out;

    const auto run = test::run_binary({"tape.tap"}, ws.dir());
    ASSERT_EQ(run.status, 0) << run.out;
    const Bytes tap = read_file(ws.path("tape.tap"));
    const auto cartridge = test::read_cartridge(read_file(ws.path("tape.mdr")));
    EXPECT_EQ(cartridge.problems, std::vector<std::string>{});
    EXPECT_EQ(test::compare_with_tape(cartridge, tap), std::vector<std::string>{});
    for (const auto& [kind, results] : cartridge.checksum_results) {
        for (const auto& [result, count] : results) {
            std::printf("libspectrum checksum, %s: %d for %d sectors\n", kind.c_str(), result,
                        count);
        }
    }

    std::vector<std::string> problems;
    const auto files = test::tape_files(tap, problems);
    const auto info = std::find_if(cartridge.files.begin(), cartridge.files.end(),
                                   [](const auto& f) { return f.name == "00:Info   "; });
    ASSERT_NE(info, cartridge.files.end());
    ws.write("info.tap", catalogue_tape(info->data));
    const Shell basic = sh(ws, std::string(LISTBASIC) + " info.tap");
    ASSERT_EQ(basic.status, 0) << basic.out;
    std::istringstream lines(basic.out);
    std::string line;
    std::size_t k = 0;
    const std::regex rem(R"(^\s*(\d+) REM "(.{10})\".*)");
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, rem)) << line;
        ASSERT_LT(k, files.size()) << line;
        EXPECT_EQ(std::stoi(m[1]), static_cast<int>(10 * (k + 1)));
        EXPECT_EQ(m[2].str(), files[k].name);
        ++k;
    }
    EXPECT_EQ(k, files.size());
}

INSTANTIATE_TEST_SUITE_P(Tapes, RealTapes, ::testing::ValuesIn(tape_kinds()),
                         [](const auto& param_info) {
                             std::string name = param_info.param.label;
                             for (char& c : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// A checker that passes everything proves nothing: break a good image in
// the ways a faulty writer would and see each one reported.
TEST(SpectrumChecker, CatchesBrokenImages) {
    Workspace ws;
    code_tape(ws, "tape.tap", 30000, 1100, "code");
    ASSERT_EQ(test::run_binary({"tape.tap"}, ws.dir()).status, 0);
    const Bytes good = read_file(ws.path("tape.mdr"));
    const Bytes tap = read_file(ws.path("tape.tap"));
    ASSERT_TRUE(test::read_cartridge(good).problems.empty());
    ASSERT_TRUE(test::compare_with_tape(test::read_cartridge(good), tap).empty());

    // Sectors 254 and 252 hold records 0 and 1 of the code file.
    const std::size_t s254 = 0, s252 = 2 * test::mdr_sector_size;
    const auto resum = [](Bytes& b, std::size_t at, std::size_t from, std::size_t count) {
        b[at] = static_cast<std::uint8_t>(
            test::MdrImage::checksum(b.data() + static_cast<long>(from), count));
    };
    struct Breakage {
        const char* label;
        std::function<void(Bytes&)> apply;
        const char* reported;  // part of the problem that must be reported
    };
    const std::vector<Breakage> breakages = {
        {"flipped data byte", [&](Bytes& b) { b[s254 + 100] ^= 0x01; }, "checksum result 3"},
        {"wrong header checksum", [&](Bytes& b) { b[s252 + 14] ^= 0x01; }, "checksum result 1"},
        {"wrong descriptor checksum", [&](Bytes& b) { b[s252 + 29] ^= 0x01; }, "checksum result 2"},
        {"swapped record numbers, checksums kept right",
         [&](Bytes& b) {
             std::swap(b[s254 + 16], b[s252 + 16]);
             resum(b, s254 + 29, s254 + 15, 14);
             resum(b, s252 + 29, s252 + 15, 14);
         },
         "file 1: data differs"},
        {"gap in the record numbers",
         [&](Bytes& b) {
             b[s252 + 16] = 5;
             resum(b, s252 + 29, s252 + 15, 14);
         },
         "record chain broken"},
        {"last-record flag on a middle record",
         [&](Bytes& b) {
             b[s252 + 15] = 6;
             resum(b, s252 + 29, s252 + 15, 14);
         },
         "record chain broken"},
        {"data changed, checksum kept right",
         [&](Bytes& b) {
             b[s252 + 40] = static_cast<std::uint8_t>(b[s252 + 40] + 1);
             resum(b, s252 + 542, s252 + 30, 512);
         },
         "data differs"},
    };
    for (const auto& breakage : breakages) {
        SCOPED_TRACE(breakage.label);
        Bytes broken = good;
        breakage.apply(broken);
        const auto check = test::read_cartridge(broken);
        std::vector<std::string> all = check.problems;
        for (const auto& p : test::compare_with_tape(check, tap)) all.push_back(p);
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const std::string& p) {
            return p.find(breakage.reported) != std::string::npos;
        })) << ::testing::PrintToString(all);
    }
}

// What corvella makes of a tape: status, line and image.
struct Result {
    int status;
    std::string out;
    Bytes image;
};

Result corvella(const Workspace& ws, const std::string& tape) {
    const auto r = test::run_binary({tape}, ws.dir());
    const std::string image = ws.path(tape.substr(0, tape.size() - 3) + "mdr");
    return {r.status, r.out, test::file_exists(image) ? read_file(image) : Bytes{}};
}

void expect_same(const Result& tzx, const Result& tap) {
    EXPECT_EQ(tzx.status, tap.status);
    EXPECT_EQ(tzx.out, tap.out);
    EXPECT_EQ(tzx.image, tap.image);
}

// The step users take today: tapeconv turns the TZX into a TAP, and
// corvella converts that. Converting the TZX directly gives the same.
TEST_P(RealTapes, TzxGivesWhatTapeconvsTapGives) {
    Workspace ws;
    GetParam().make(ws);
    if (HasFatalFailure()) return;
    must(ws, std::string(TAPECONV) + " tape.tap tape-as-tzx.tzx");
    must(ws, std::string(TAPECONV) + " tape-as-tzx.tzx tape-as-tzx.tap");
    expect_same(corvella(ws, "tape-as-tzx.tzx"), corvella(ws, "tape-as-tzx.tap"));
    // And the TAP that tapeconv gives back is the tape itself.
    EXPECT_EQ(read_file(ws.path("tape-as-tzx.tap")), read_file(ws.path("tape.tap")));
}

// TZX files with every kind of block around their data. Where libspectrum
// does not know a block (and tapeconv refuses the file), the reference is
// the same file less those blocks.
TEST(TzxReference, BuiltTzxFilesAgreeWithTapeconv) {
    const Bytes program = test::TapeBuilder()
                              .file({.type = 0, .name = "loader", .parameter1 = 10},
                                    test::pattern(300, 1))
                              .bytes();
    const Bytes code = test::TapeBuilder()
                           .file({.type = 3, .name = "code", .parameter1 = 32768},
                                 test::pattern(3000, 2))
                           .data(test::pattern(500, 3))
                           .bytes();
    const auto p = test::tap_blocks(program);
    const auto c = test::tap_blocks(code);
    // Built twice: with and without the blocks libspectrum cannot read.
    const auto build = [&](bool all) {
        test::TzxBuilder t;
        t.archive_info("Test").text("Side A").hardware_type(1).group_start("Loader");
        t.pure_tone().pulse_sequence(3).standard(p[0]).pause(100);
        if (all) t.call_sequence(1).return_from_call().emulation_info().c64_rom(20);
        t.turbo(p[1]).group_end().message("Loading");
        t.loop_start(2).pure_data(c[0]).loop_end().jump(1).select("Go");
        if (all) t.csw_recording(12).snapshot(30).unknown(0x17, 9).unknown(0x60, 4);
        t.stop_if_48k().signal_level(0).direct_recording(64).generalized_data();
        t.custom_info(16).glue().standard(c[1]).turbo(c[2]);
        return t.bytes();
    };
    struct Case {
        const char* label;
        Bytes tzx;        // converted by corvella
        Bytes reference;  // converted by tapeconv
        bool refused;     // tapeconv must refuse tzx itself
    };
    const std::vector<Case> cases = {
        {"blocks libspectrum reads", build(false), build(false), false},
        {"every kind of block", build(true), build(false), true},
        {"a tape made by tapeconv, with text around it",
         test::TzxBuilder().text("before").tap(program).archive_info("x").tap(code).bytes(),
         test::TzxBuilder().text("before").tap(program).archive_info("x").tap(code).bytes(), false},
    };
    for (const auto& c_ : cases) {
        SCOPED_TRACE(c_.label);
        Workspace ws;
        ws.write("reference.tzx", c_.tzx);
        ws.write("reduced.tzx", c_.reference);
        EXPECT_EQ(sh(ws, std::string(TAPECONV) + " reference.tzx direct.tap").status != 0,
                  c_.refused);
        must(ws, std::string(TAPECONV) + " reduced.tzx reference.tap");
        expect_same(corvella(ws, "reference.tzx"), corvella(ws, "reference.tap"));
    }
}

}  // namespace
}  // namespace corvella
