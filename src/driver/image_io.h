// The file-system calls through which the image reaches the disk. Tests
// substitute calls that fail at a chosen point.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace corvella {

struct ImageIo {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*ftruncate)(int fd, off_t length);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};

// The operating system's own calls.
const ImageIo& system_image_io();

}  // namespace corvella
