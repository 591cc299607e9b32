#include "support/invariants.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "conversion/convert_image.h"
#include "base/fail.h"
#include "driver/run.h"
#include "support/files.h"
#include "support/status_of.h"
#include "support/tape_model.h"
#include "support/tzx_stream.h"

namespace corvella::test {
namespace {

// One scratch directory for the whole process: the corpus test calls this
// for every input.
const std::string& scratch_dir() {
    static const std::string dir = make_scratch_directory();
    return dir;
}

// The tape as a stream read from memory, where the C library can do that.
std::FILE* memory_stream(const Bytes& tape) {
#ifdef _WIN32
    std::FILE* stream = std::tmpfile();
    if (stream == nullptr) std::abort();
    std::fwrite(tape.data(), 1, tape.size(), stream);
    std::rewind(stream);
    return stream;
#else
    static std::uint8_t none = 0;
    return ::fmemopen(tape.empty() ? &none : const_cast<std::uint8_t*>(tape.data()), tape.size(),
                      "rb");
#endif
}

// What the tape must give, read as the file it is.
ExpectedConversion expected_for(const Bytes& tape, bool tzx) {
    return tzx ? expected_tzx_conversion(tape) : expected_conversion(tape);
}

void add(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

std::vector<std::string> conversion_problems(int status, const Bytes& tape_before,
                                             const Bytes& tape_after, const MdrImage& mdr) {
    std::vector<std::string> problems;
    if (status != 0 && status != 3 && status != 11) {
        problems.push_back("status " + std::to_string(status));
    }
    if (tape_before != tape_after) problems.push_back("the tape image changed");
    add(problems, mdr.problems());
    if (status == 0) {
        const auto files = mdr.files();
        if (files.count("00:Info   ") == 0) {
            problems.push_back("no catalogue after success");
        } else if (!mdr.incomplete_files().empty()) {
            problems.push_back("incomplete file after success");
        }
    }
    return problems;
}

std::vector<std::string> check_conversion(const Bytes& tape) {
    // One buffer for every call: the fuzzer calls this millions of times.
    static Bytes storage(image_size);
    const ImageBytes image(storage.data(), image_size);
    std::FILE* stream = memory_stream(tape);
    if (stream == nullptr) std::abort();
    const bool tzx = has_tzx_signature(tape);
    TapeSource source{.file = stream, .format = tzx ? TapeFormat::tzx : TapeFormat::tap};
    CartridgeName name;
    name.fill(' ');
    const int status = status_of([&] {
        if (tzx && !start_tzx(source)) fail(error_tape_image);
        convert_image(source, name, image, std::malloc);
    });
    std::fclose(stream);
    MdrImage mdr(std::move(storage));
    auto problems = conversion_problems(status, tape, tape, mdr);
    add(problems, differences(expected_for(tape, tzx), status, mdr));
    storage = std::move(mdr).release();
    return problems;
}

std::vector<std::string> check_conversion_on_disk(const Bytes& tape) {
    const bool tzx = has_tzx_signature(tape);
    const std::string tape_path = scratch_dir() + (tzx ? "/input.tzx" : "/input.tap");
    const std::string image_path = scratch_dir() + "/input.mdr";
    {
        std::ofstream out(tape_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(tape.data()), static_cast<long>(tape.size()));
    }
    const char* argv[] = {"corvella", tape_path.c_str(), nullptr};
    const int status = status_of([&] { return run(2, argv); });
    const Bytes image = read_file(image_path);
    auto problems = conversion_problems(status, tape, read_file(tape_path), image);
    add(problems, differences(expected_for(tape, tzx), status, image));
    return problems;
}

}  // namespace corvella::test
