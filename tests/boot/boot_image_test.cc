// The boot conversion on programs built byte by byte: which statements are
// rewritten, into what, which are left with a note, and what the cartridge
// holds to start on RUN.
#include "boot/boot_image.h"

#include <gtest/gtest.h>

#include "support/basic_builder.h"
#include "support/invariants.h"
#include "support/tape_builder.h"
#include "support/tzx_builder.h"

namespace corvella {
namespace {

using test::basic_line;
using test::Bytes;
using test::cat;
using test::chars;
using test::drive_name;
using test::number;
using test::pattern;
using test::TapeBuilder;
namespace token = test::token;

const Bytes load{token::load};
const Bytes code{token::code};
const Bytes quotes = chars("\"\"");

// A tape file after the loader.
struct After {
    std::uint8_t type;
    const char* name;
    std::uint16_t start = 32768;
    std::size_t length = 20;
    bool headerless = false;
};

Bytes tape_of(const Bytes& program, const std::vector<After>& after, std::uint16_t line = 10) {
    TapeBuilder tape;
    tape.program("loader", program, line);
    for (const After& a : after) {
        if (a.headerless) {
            tape.data(pattern(a.length, 7));
        } else {
            const Bytes data = a.type == 0 ? basic_line(1, {chars("x")}) : pattern(a.length, 5);
            tape.file({.type = a.type,
                       .name = a.name,
                       .parameter1 = a.start,
                       .parameter2 = static_cast<std::uint16_t>(data.size())},
                      data);
        }
    }
    return tape.bytes();
}

bool any_mentions(const std::vector<std::string>& notes, const std::string& what) {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const std::string& n) { return n.find(what) != std::string::npos; });
}

TEST(BootRewrite, LoadStatementsTakeTheFilesTheTapeWouldGive) {
    struct Case {
        const char* label;
        Bytes program;
        std::vector<After> after;
        Bytes rewritten;
        std::vector<std::string> notes;  // each must appear in one note, and no other note
    };
    const Bytes scr{token::screen};
    const Bytes data{token::data};
    const Bytes if_then = cat({chars(":"), {token::if_}, chars("1"), {token::then}});
    // Lines that hold the LOAD byte where no statement starts; line 50 of
    // the case that uses them follows INK whose parameter is a quote.
    const Bytes hiding_places = cat({
        basic_line(10, {{token::rem}, chars(":"), load, quotes}),
        basic_line(20, {{token::print}, chars("\""), load, chars(" \"\"\"")}),
        // A hidden number that holds ": LOAD """.
        basic_line(30, {{token::print}, chars("1"), {0x0E, 0x8F, 0x3A, 0xEF, 0x22, 0x22}}),
        // AT whose parameters are ':' and LOAD, or a row and ':'.
        basic_line(40, {{token::print}, {0x16, 0x3A, 0xEF}, chars(";1")}),
        basic_line(45, {{token::print}, {0x16, 0x0A, 0x3A, 0xEF}, quotes}),
    });
    std::vector<Case> cases = {
        {"LOAD \"\"",
         basic_line(10, {load, quotes}),
         {{0, "next"}},
         basic_line(10, {load, drive_name("02:Program")}),
         {}},
        {"LOAD \"\"CODE",
         basic_line(10, {load, quotes, code}),
         {{3, "c"}},
         basic_line(10, {load, drive_name("02:Code"), code}),
         {}},
        {"LOAD \"\"CODE 40000",
         basic_line(10, {load, quotes, code, number(40000)}),
         {{3, "c", 40000}},
         basic_line(10, {load, drive_name("02:Code"), code, number(40000)}),
         {}},
        {"LOAD \"\"SCREEN$",
         basic_line(10, {load, quotes, scr}),
         {{3, "s", 16384, 6912}},
         basic_line(10, {load, drive_name("02:Screen$"), scr}),
         {}},
        {"LOAD \"name\"CODE passes over other files",
         basic_line(10, {load, chars("\"game\""), code}),
         {{3, "intro"}, {0, "game"}, {1, "game"}, {3, "game"}},
         basic_line(10, {load, drive_name("05:Code"), code}),
         {}},
        {"LOAD \"\"DATA a() and DATA b$()",
         basic_line(
             10, {load, quotes, data, chars("a()"), chars(":"), load, quotes, data, chars("b$()")}),
         {{2, "s"}, {1, "n"}, {2, "t"}},
         basic_line(10, {load, drive_name("03:NbArray"), data, chars("a():"), load,
                         drive_name("04:ChArray"), data, chars("b$()")}),
         {}},
        {"MERGE \"\"",
         basic_line(10, {{token::merge}, quotes}),
         {{0, "more"}},
         basic_line(10, {{token::merge}, drive_name("02:Program")}),
         {}},
        {"several statements on a line, and after THEN",
         basic_line(10, {load, quotes, scr, if_then, load, quotes, code}),
         {{3, "s", 16384, 6912}, {3, "c"}},
         basic_line(
             10, {load, drive_name("02:Screen$"), scr, if_then, load, drive_name("03:Code"), code}),
         {}},
        {"line by line, in line order",
         cat({basic_line(10, {load, quotes, code}), basic_line(20, {load, quotes, code})}),
         {{3, "a"}, {3, "b"}},
         cat({basic_line(10, {load, drive_name("02:Code"), code}),
              basic_line(20, {load, drive_name("03:Code"), code})}),
         {}},
        {"the LOAD byte inside REM, a string, hidden numbers and control codes",
         cat({hiding_places, basic_line(50, {{0x10, 0x22}, chars(":"), load, quotes, code})}),
         {{3, "c"}},
         cat({hiding_places,
              basic_line(50, {{0x10, 0x22}, chars(":"), load, drive_name("02:Code"), code})}),
         {}},
        {"a name with a quote in it",
         basic_line(10, {load, chars("\"a\"\"b\""), code}),
         {{3, "a"}, {3, "a\"b"}},
         basic_line(10, {load, drive_name("03:Code"), code}),
         {}},
        {"LOAD a$ is left with a note",
         basic_line(20, {load, chars("a$"), code}),
         {{3, "c"}},
         basic_line(20, {load, chars("a$"), code}),
         {"01:Program line 20: LOAD a$ CODE left as it is: the name is not a string"}},
        {"a name no file has",
         cat({basic_line(10, {load, chars("\"nope\""), code}),
              basic_line(20, {load, quotes, code})}),
         {{3, "c"}},
         cat({basic_line(10, {load, chars("\"nope\""), code}),
              basic_line(20, {load, drive_name("02:Code"), code})}),
         {"line 10: LOAD \"nope\" CODE left as it is: no bytes file named \"nope\" follows"}},
        {"a type-7 file and a headerless block are passed over",
         basic_line(10, {load, quotes, code}),
         {{7, "odd"}, {3, "", 0, 30, true}, {3, "c"}},
         basic_line(10, {load, drive_name("04:Code"), code}),
         {}},
        {"a file that is not there",
         basic_line(10, {load, quotes, code, chars(":"), load, quotes}),
         {{3, "c"}},
         basic_line(10, {load, drive_name("02:Code"), code, chars(":"), load, quotes}),
         {"line 10: LOAD \"\" left as it is: no program follows it among the converted files"}},
        {"what follows the name is no kind of file",
         basic_line(10, {load, quotes, {token::usr}}),
         {{3, "c"}, {3, "", 0, 30, true}},
         basic_line(10, {load, quotes, {token::usr}}),
         {"left as it is: what follows the name is not CODE, SCREEN$ or DATA"}},
        {"machine code called with a headerless block after the last load",
         basic_line(10, {load, quotes, code, chars(":"), {token::randomize, token::usr},
                         number(30000)}),
         {{3, "c"}, {3, "later"}, {3, "", 0, 30, true}},
         basic_line(10, {load, drive_name("02:Code"), code, chars(":"),
                         {token::randomize, token::usr}, number(30000)}),
         {"01:Program line 10: RANDOMIZE USR 30000 left as it is: machine code may load the "
          "headerless block after it from tape"}},
        {"machine code called with only headed files after the last load",
         basic_line(10, {load, quotes, code, chars(":"), {token::randomize, token::usr},
                         number(30000)}),
         {{3, "c"}, {3, "later"}},
         basic_line(10, {load, drive_name("02:Code"), code, chars(":"),
                         {token::randomize, token::usr}, number(30000)}),
         {}},
        {"machine code called with a headerless block only after the next program",
         basic_line(10, {load, quotes, code, chars(":"), {token::randomize, token::usr},
                         number(30000)}),
         {{3, "c"}, {0, "next"}, {3, "", 0, 30, true}},
         basic_line(10, {load, drive_name("02:Code"), code, chars(":"),
                         {token::randomize, token::usr}, number(30000)}),
         {}},
        {"the USR byte in a string or after REM calls nothing",
         cat({basic_line(10, {load, quotes, code, chars(":"), {token::print, 0x22, token::usr, 0x22}}),
              basic_line(20, {{token::rem, token::usr}})}),
         {{3, "c"}, {3, "", 0, 30, true}},
         cat({basic_line(10, {load, drive_name("02:Code"), code, chars(":"),
                              {token::print, 0x22, token::usr, 0x22}}),
              basic_line(20, {{token::rem, token::usr}})}),
         {}},
        {"a Microdrive load stays as it is, without a note",
         basic_line(10, {load, drive_name("x"), code}),
         {{3, "c"}},
         basic_line(10, {load, drive_name("x"), code}),
         {}},
    };
    std::vector<After> seventeen(15, After{3, "filler"});
    seventeen.push_back({3, "game"});
    cases.push_back(
        {"a file beyond the sixteen converted",
         basic_line(10, {load, chars("\"game\""), code}),
         seventeen,
         basic_line(10, {load, chars("\"game\""), code}),
         {"LOAD \"game\" CODE left as it is: no bytes file named \"game\" follows it"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes tape = tape_of(c.program, c.after);
        const auto boot = test::boot_in_memory(tape);
        ASSERT_EQ(boot.status, 0);
        const auto& program = boot.image.files().at("01:Program");
        EXPECT_EQ(program.data, c.rewritten);
        EXPECT_EQ(program.program_length(), static_cast<int>(c.rewritten.size()));
        EXPECT_EQ(program.autostart(), 10);
        EXPECT_EQ(boot.notes.size(), c.notes.size()) << ::testing::PrintToString(boot.notes);
        for (const auto& n : c.notes) {
            EXPECT_TRUE(any_mentions(boot.notes, n))
                << n << " in " << ::testing::PrintToString(boot.notes);
        }
        EXPECT_EQ(test::check_boot_conversion(tape), std::vector<std::string>{});
    }
}

TEST(BootRewrite, ChainsOfProgramsEachLoadWhatFollowsThem) {
    const Bytes first = basic_line(10, {load, quotes});
    const Bytes second = basic_line(5, {load, quotes, code});
    const Bytes third = basic_line(1, {{token::print}, chars("1")});
    const Bytes tape = TapeBuilder()
                           .program("one", first)
                           .program("two", second, 5)
                           .file({.type = 3, .name = "c", .parameter1 = 40000}, pattern(10))
                           .program("three", third)
                           .bytes();
    const auto boot = test::boot_in_memory(tape);
    ASSERT_EQ(boot.status, 0);
    const auto& files = boot.image.files();
    EXPECT_EQ(files.at("01:Program").data, basic_line(10, {load, drive_name("02:Program")}));
    EXPECT_EQ(files.at("01:Program").autostart(), 10) << "the run file starts at its first line";
    EXPECT_EQ(files.at("02:Program").data, basic_line(5, {load, drive_name("03:Code"), code}));
    EXPECT_EQ(files.at("02:Program").autostart(), 5) << "LINE kept";
    EXPECT_EQ(files.at("04:Program").data, third);
    EXPECT_EQ(files.at("04:Program").autostart(), 32768) << "no LINE, and not the first";
    EXPECT_TRUE(boot.notes.empty()) << ::testing::PrintToString(boot.notes);
    EXPECT_EQ(test::check_boot_conversion(tape), std::vector<std::string>{});
}

TEST(BootRewrite, VariablesFollowTheLongerText) {
    const Bytes text = cat({basic_line(10, {load, quotes, code}), basic_line(20, {chars("x")})});
    const Bytes variables = {0x61, 0x00, 0x00, 0xD2, 0x04, 0x00, 0x80};  // a = 1234, then the end
    const Bytes program = cat({text, variables});
    const Bytes tape = TapeBuilder()
                           .file({.type = 0,
                                  .name = "v",
                                  .parameter1 = 20,
                                  .parameter2 = static_cast<std::uint16_t>(text.size())},
                                 program)
                           .file({.type = 3, .name = "c", .parameter1 = 40000}, pattern(10))
                           .bytes();
    const auto boot = test::boot_in_memory(tape);
    ASSERT_EQ(boot.status, 0);
    const auto& p = boot.image.files().at("01:Program");
    const Bytes new_text =
        cat({basic_line(10, {load, drive_name("02:Code"), code}), basic_line(20, {chars("x")})});
    EXPECT_EQ(p.data, cat({new_text, variables}));
    EXPECT_EQ(p.program_length(), static_cast<int>(new_text.size()));
    EXPECT_EQ(p.autostart(), 20);
}

// A program that would pass 65535 bytes rewritten stays as the tape has it.
TEST(BootRewrite, ProgramThatWouldGrowTooLongIsLeftAlone) {
    const Bytes statement = basic_line(10, {load, quotes, code});
    const Bytes filler = basic_line(20, {{token::rem}, Bytes(65533 - statement.size() - 6, 'x')});
    const Bytes program = cat({statement, filler});
    ASSERT_EQ(program.size(), 65533u) << "the most a data block holds";
    const auto boot = test::boot_in_memory(tape_of(program, {{3, "c"}}));
    ASSERT_EQ(boot.status, 0);
    EXPECT_EQ(boot.image.files().at("01:Program").data, program);
    EXPECT_EQ(boot.notes, std::vector<std::string>{
                              "01:Program left as it is: rewritten, it would pass 65535 bytes"});
}

TEST(BootRun, RunFileLoadsTheFirstProgram) {
    const Bytes program = cat({basic_line(30, {load, quotes, code}), basic_line(40, {chars("x")})});
    const Bytes tape = tape_of(program, {{3, "c"}}, 32768);
    const auto boot = test::boot_in_memory(tape);
    ASSERT_EQ(boot.status, 0);
    const auto& files = boot.image.files();
    const auto& run = files.at("run       ");
    EXPECT_EQ(run.type(), 0);
    EXPECT_EQ(run.start(), 23813);
    EXPECT_EQ(run.autostart(), 1);
    EXPECT_EQ(run.data, basic_line(1, {load, drive_name("01:Program")}));
    EXPECT_EQ(run.program_length(), run.length());
    EXPECT_EQ(files.at("01:Program").autostart(), 30)
        << "a loader without LINE starts at its first line";
    EXPECT_EQ(files.size(), 4u) << "01, 02, run and the catalogue";
    // The catalogue: one line per tape file, then what RUN starts.
    const auto& info = files.at("00:Info   ").data;
    const std::string last = "\"run       \" starts 01:Program";
    ASSERT_GT(info.size(), last.size() + 1);
    EXPECT_EQ(std::string(info.end() - static_cast<long>(last.size()) - 1, info.end() - 1), last);
    EXPECT_EQ(info[info.size() - last.size() - 6], 0);
    EXPECT_EQ(info[info.size() - last.size() - 5], 30) << "after lines 10 and 20";
    EXPECT_TRUE(boot.notes.empty());
}

TEST(BootRun, NoRunFileWhenTheFirstFileIsNoProgram) {
    for (const Bytes& tape : {TapeBuilder().file({.type = 3, .name = "c"}, pattern(10)).bytes(),
                              TapeBuilder().data(pattern(10)).bytes(), Bytes{}}) {
        const auto boot = test::boot_in_memory(tape);
        ASSERT_EQ(boot.status, 0);
        EXPECT_EQ(boot.image.files().count("run       "), 0u);
        EXPECT_EQ(boot.notes,
                  std::vector<std::string>{"no run file: the tape's first file is not a program"});
        EXPECT_EQ(test::check_boot_conversion(tape), std::vector<std::string>{});
    }
}

TEST(BootRun, MemoryWarnings) {
    struct Case {
        const char* label;
        Bytes program;
        std::uint16_t code_start;
        std::vector<std::string> notes;
    };
    // The loader is 23813 + its length; with the Microdrive's 630 bytes
    // below it, a short loader reaches about 24470.
    const std::vector<Case> cases = {
        {"code well above", basic_line(10, {load, quotes, code}), 40000, {}},
        {"code over the loader from its header",
         basic_line(10, {load, quotes, code}),
         24000,
         {"01:Program line 10: LOAD \"\" CODE loads 24000 to 24019, over the loader"}},
        {"code over the loader by its own start",
         basic_line(10, {load, quotes, code, number(24400)}),
         40000,
         {"line 10: LOAD \"\" CODE 24400 loads 24400 to 24419, over the loader"}},
        {"code just below the Interface 1's variables",
         basic_line(10, {load, quotes, code}),
         23720,
         {"loads 23720 to 23739"}},
        {"code ending below them", basic_line(10, {load, quotes, code, number(23000)}), 40000, {}},
        {"a CLEAR close above",
         basic_line(10, {{token::clear}, number(25000), chars(":"), load, quotes, code}),
         40000,
         {"line 10: CLEAR 25000 leaves less than 1024 bytes above the loader"}},
        {"a CLEAR far enough",
         basic_line(10, {{token::clear}, number(29999), chars(":"), load, quotes, code}),
         40000,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto boot = test::boot_in_memory(tape_of(c.program, {{3, "c", c.code_start}}));
        ASSERT_EQ(boot.status, 0);
        EXPECT_EQ(boot.notes.size(), c.notes.size()) << ::testing::PrintToString(boot.notes);
        for (const auto& n : c.notes) {
            EXPECT_TRUE(any_mentions(boot.notes, n))
                << n << " in " << ::testing::PrintToString(boot.notes);
        }
    }
}

// A loader of every kind of statement and the files it loads.
Bytes loader_tape() {
    const Bytes program = cat(
        {basic_line(10, {{token::clear}, number(29999)}),
         basic_line(20, {load, quotes, {token::screen}, chars(":"), load, chars("\"game\""), code}),
         basic_line(30, {load, chars("a$"), code})});
    return TapeBuilder()
        .program("loader", program, 10)
        .file({.type = 3, .name = "screen", .parameter1 = 16384}, pattern(6912, 2))
        .data(pattern(40, 3))
        .file({.type = 3, .name = "game", .parameter1 = 30000}, pattern(1200, 4))
        .bytes();
}

TEST(BootRun, TzxGivesWhatItsTapGives) {
    const Bytes tap = loader_tape();
    const auto from_tap = test::boot_in_memory(tap);
    ASSERT_EQ(from_tap.status, 0);
    const Bytes tzx = test::TzxBuilder().text("side A").tap(tap).archive_info("x").bytes();
    const auto from_tzx = test::boot_in_memory(tzx);
    EXPECT_EQ(from_tzx.status, 0);
    EXPECT_EQ(from_tzx.image.bytes(), from_tap.image.bytes());
    EXPECT_EQ(from_tzx.notes, from_tap.notes);
    EXPECT_EQ(from_tap.notes.size(), 1u);
}

// Cut anywhere, the boot conversion stores what a plain one stores, with
// the programs rewritten as far as the tape shows their files.
TEST(BootRun, TapeCutAtEveryOffset) {
    const Bytes tape = loader_tape();
    for (std::size_t cut = 0; cut <= tape.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Bytes part(tape.begin(), tape.begin() + static_cast<long>(cut));
        ASSERT_EQ(test::check_boot_conversion(part), std::vector<std::string>{});
        const Bytes tzx = test::TzxBuilder().tap(part).bytes();
        ASSERT_EQ(test::check_boot_conversion(tzx), std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace corvella
