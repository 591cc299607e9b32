// Where the image meets the file system. A run builds its image in memory
// and puts it in place in one step: it is written to a temporary file beside
// the file it replaces and renamed over it, so that concurrent runs and
// readers only ever see a whole image, and a failed run leaves the previous
// file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "driver/cleanup_signals.h"
#include "driver/image_io.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace corvella {

// The image's destination from the check at the start of the run until the
// image is in place. Removes its temporary file if the run ends first.
class PendingImage {
  public:
    PendingImage(const PendingImage&) = delete;
    PendingImage& operator=(const PendingImage&) = delete;
    PendingImage(PendingImage&& other) noexcept;
    PendingImage& operator=(PendingImage&&) = delete;
    ~PendingImage();

    // Checks what stands at image_path (UTF-8) and prepares the file the
    // image is written to. Fails with code 4 when the path is not, or cannot
    // become, a regular file the user may write, or when it is the tape
    // itself.
    static PendingImage open(const std::string& image_path, std::FILE* tape, const ImageIo& io);

    // The same for a file that must not exist yet (UTF-8 path): fails with
    // code 4 when anything stands at the path, now or when it is put in
    // place, which then never replaces what took the name meanwhile.
    static PendingImage open_new(const std::string& path, const ImageIo& io);

    // Writes the image and puts it at the path. Fails with code 4, leaving
    // the previous file untouched whenever a temporary file was used.
    void put_in_place(std::span<const std::uint8_t> image);

  private:
    using NativePath = std::basic_string<NativeChar>;

    explicit PendingImage(const ImageIo& io) : io_(&io) {}
    void discard();
    void write_in_place(std::span<const std::uint8_t> image);
    // Creates the temporary file beside the target; false when the folder
    // forbids a new file.
#ifdef _WIN32
    bool open_temporary();
#else
    bool open_temporary(mode_t mode);
#endif

    const ImageIo* io_;
    NativePath target_;     // the image path with its symbolic links followed
    NativePath temporary_;  // beside the target; empty when writing in place
    bool replaces_ = false;  // a regular file stands at the target
    bool creates_ = false;   // the target must not exist
#ifdef _WIN32
    void* handle_ = nullptr;  // the temporary file, or the target when in place
#else
    int fd_ = -1;
    struct stat previous_ {};  // its owner and mode
#endif
};

}  // namespace corvella
