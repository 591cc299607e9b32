// Where the image meets the file system. A run builds its image in memory
// and puts it in place in one step: it is written to a temporary file beside
// the file it replaces and renamed over it, so that concurrent runs and
// readers only ever see a whole image, and a failed run leaves the previous
// file as it was.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "driver/image_io.h"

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

    // Checks what stands at image_path and prepares the file the image is
    // written to. Fails with code 4 when the path is not, or cannot become,
    // a regular file the user may write, or when it is the tape itself.
    static PendingImage open(const std::string& image_path, int tape_fd, const ImageIo& io);

    // Writes the image and puts it at the path. Fails with code 4, leaving
    // the previous file untouched whenever a temporary file was used.
    void put_in_place(std::span<const std::uint8_t> image);

    const std::string& target() const { return target_; }
    // Empty when the folder forbids a temporary file: the image is then
    // written over the target in place.
    const std::string& temporary() const { return temporary_; }

  private:
    explicit PendingImage(const ImageIo& io) : io_(&io) {}
    void discard();
    void write_in_place(std::span<const std::uint8_t> image);

    const ImageIo* io_;
    std::string target_;     // the image path with its symbolic links followed
    std::string temporary_;  // beside the target
    int fd_ = -1;            // the temporary file, or the target when in place
    bool replaces_ = false;  // a regular file stands at the target
    struct stat previous_ {};
};

}  // namespace corvella
