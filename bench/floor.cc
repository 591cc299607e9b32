// The floor for a conversion: what any converter must do and nothing more.
// It reads the tape, creates the image next to it and writes 137,923 bytes
// with one write, then closes. It converts nothing; bench/compare.sh times
// corvella against it.
//   corvella_floor TAPE.tap           (writes TAPE.mdr)
//   corvella_floor --rename TAPE.tap  (writes TAPE.mdr.tmp, renames it over
//                                      TAPE.mdr: the least a converter that
//                                      replaces its image in one step does)
//   corvella_floor --fill TAPE.tap    (as the first, but every byte of the
//                                      image is written in memory before it
//                                      is written out, as a converter must:
//                                      a cartridge has a header in every
//                                      sector. Without it the bytes beyond
//                                      the tape's are pages never touched,
//                                      which the kernel reads as zeros.)
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t image_size = 254 * 543 + 1;
unsigned char tape[1 << 17];
unsigned char image[image_size];
char path[4096];
char temporary[4200];

}  // namespace

int main(int argc, char** argv) {
    const bool rename = argc > 2 && std::strcmp(argv[1], "--rename") == 0;
    const bool fill = argc > 2 && std::strcmp(argv[1], "--fill") == 0;
    const char* tape_path = argv[rename || fill ? 2 : 1];
    if (argc < 2) return 2;
    const std::size_t n = std::strlen(tape_path);
    if (n < 4 || n >= sizeof path) return 1;
    const int in = ::open(tape_path, O_RDONLY);
    if (in < 0) return 2;
    std::size_t size = 0;
    for (ssize_t got; (got = ::read(in, tape + size, sizeof tape - size)) > 0;) {
        size += static_cast<std::size_t>(got);
    }
    ::close(in);
    // The image's bytes depend on the tape, but nothing is computed: that is
    // what a converter adds to this floor.
    if (fill) std::memset(image, 0xFF, image_size);
    std::memcpy(image, tape, size < image_size ? size : image_size);

    std::memcpy(path, tape_path, n - 3);
    std::memcpy(path + n - 3, "mdr", 4);
    std::memcpy(temporary, path, n);
    std::memcpy(temporary + n, ".tmp", 5);
    const int out = rename ? ::open(temporary, O_WRONLY | O_CREAT | O_EXCL, 0666)
                           : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return 4;
    const bool ok = ::write(out, image, image_size) == static_cast<ssize_t>(image_size);
    if (::close(out) != 0 || !ok) return 4;
    return rename && std::rename(temporary, path) != 0 ? 4 : 0;
}
