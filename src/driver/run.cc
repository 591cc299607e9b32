#include "driver/run.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cartridge/formatter.h"
#include "driver/fail.h"
#include "listing/listing.h"
#include "tape/reader.h"

namespace corvella {
namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

struct FreeBuffer {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<std::uint8_t, FreeBuffer>;

constexpr std::string_view extension_lower = ".tap";
constexpr std::string_view extension_upper = ".TAP";

File open_tape(const char* path) {
    File tape(std::fopen(path, "rb"));
    if (!tape) fail(error_tape_image);
    // A path that opens but cannot be read (a directory, say) is no tape:
    // find out now, before an image is created next to it.
    const int first = std::fgetc(tape.get());
    if (first == EOF) {
        if (std::ferror(tape.get())) fail(error_tape_image);
    } else {
        std::ungetc(first, tape.get());
    }
    return tape;
}

// True when the image path names the open tape itself (a link to it, say):
// formatting would then destroy the tape.
bool is_same_file(std::FILE* tape, const std::string& image_path) {
    struct stat tape_stat {};
    struct stat image_stat {};
    return ::fstat(::fileno(tape), &tape_stat) == 0 &&
           ::stat(image_path.c_str(), &image_stat) == 0 && tape_stat.st_dev == image_stat.st_dev &&
           tape_stat.st_ino == image_stat.st_ino;
}

}  // namespace

CartridgeName cartridge_name_for(std::string_view tape_path) {
    CartridgeName name;
    name.fill(' ');
    for (std::size_t i = 0; i < name.size() && i < tape_path.size(); ++i) {
        name[i] = static_cast<std::uint8_t>(tape_path[i]);
    }
    return name;
}

bool has_tape_extension(std::string_view tape_path) {
    return tape_path.ends_with(extension_lower) || tape_path.ends_with(extension_upper);
}

std::string cartridge_image_path(std::string_view tape_path) {
    std::string path(tape_path.substr(0, tape_path.size() - 3));
    path += "mdr";
    return path;
}

int run(int argc, const char* const* argv, Allocate allocate) {
    if (argc < 2) {
        std::fputs(usage_message, stdout);
        return 0;
    }
    if (allocate == nullptr) allocate = std::malloc;

    const std::string_view tape_path = argv[1];
    if (!has_tape_extension(tape_path)) fail(error_argument);
    File tape = open_tape(argv[1]);

    Cartridge cartridge;
    cartridge.cartridge_name = cartridge_name_for(tape_path);
    const std::string image_path = cartridge_image_path(tape_path);
    if (is_same_file(tape.get(), image_path)) fail(error_cartridge_image);
    if (!format_cartridge(image_path, cartridge.cartridge_name)) fail(error_cartridge_image);
    File image(std::fopen(image_path.c_str(), "r+b"));
    if (!image) fail(error_cartridge_image);
    // Every write is a whole sector at a fresh position: a stream buffer would
    // only add a read-ahead and a flush to each one.
    std::setvbuf(image.get(), nullptr, _IONBF, 0);
    if (std::fseek(image.get(), 0, SEEK_SET) != 0) fail(error_cartridge_image);
    cartridge.image = image.get();
    cartridge.sector_map.fill(0);
    cartridge.next_sector = sector_count;

    Buffer block(static_cast<std::uint8_t*>(allocate(block_buffer_size)));
    Buffer listing_buffer(block ? static_cast<std::uint8_t*>(allocate(listing_capacity)) : nullptr);
    if (!block || !listing_buffer) {
        tape.reset();
        image.reset();
        fail(error_out_of_memory);
    }
    Listing listing{
        std::span<std::uint8_t, listing_capacity>(listing_buffer.get(), listing_capacity)};

    convert_tape(tape.get(), cartridge, std::span(block.get(), block_buffer_size), listing);
    store_listing(cartridge, listing);

    listing_buffer.reset();
    block.reset();
    tape.reset();
    // A file system may report a write error only when the file is closed.
    if (std::fclose(image.release()) != 0) fail(error_cartridge_image);
    return 0;
}

}  // namespace corvella
