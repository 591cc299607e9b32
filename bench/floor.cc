// The floor for a conversion: what any converter must do and nothing more.
// It reads the tape, creates the image next to it and writes 137,923 bytes
// with one write, then closes. It converts nothing; bench/compare.sh times
// corvella against it.
//   corvella_floor TAPE.tap      (writes TAPE.mdr)
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr std::size_t image_size = 254 * 543 + 1;
unsigned char tape[1 << 20];
unsigned char image[image_size];
char path[4096];

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::size_t n = std::strlen(argv[1]);
    if (n < 4 || n >= sizeof path) return 1;
    const int in = ::open(argv[1], O_RDONLY);
    if (in < 0) return 2;
    std::size_t size = 0;
    for (ssize_t got; (got = ::read(in, tape + size, sizeof tape - size)) > 0;) {
        size += static_cast<std::size_t>(got);
    }
    ::close(in);
    // Every page of the image is written, as a converter's would be.
    for (std::size_t i = 0; i < image_size; ++i) image[i] = tape[i % (size + 1)];

    std::memcpy(path, argv[1], n - 3);
    std::memcpy(path + n - 3, "mdr", 4);
    const int out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return 4;
    const bool ok = ::write(out, image, image_size) == static_cast<ssize_t>(image_size);
    return ::close(out) == 0 && ok ? 0 : 4;
}
