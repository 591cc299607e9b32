// The file-system calls through which the image reaches the disk. Tests
// substitute calls that fail at a chosen point.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include <cstdint>
#else
#include <sys/types.h>
#endif

namespace corvella {

#ifdef _WIN32
// Win32 calls, with the handle as a plain pointer so that this header needs
// no <windows.h>.
struct ImageIo {
    void* (*create)(const wchar_t* path, bool create_new);  // GENERIC_WRITE; null on failure
    bool (*write)(void* handle, const void* data, std::uint32_t size, std::uint32_t* written);
    bool (*truncate_here)(void* handle);
    bool (*close)(void* handle);
    bool (*replace)(const wchar_t* from, const wchar_t* to);  // GetLastError tells why not
    void (*wait)(std::uint32_t milliseconds);
};
#else
struct ImageIo {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*fchmod)(int fd, mode_t mode);
    int (*ftruncate)(int fd, off_t length);
    int (*close)(int fd);
    int (*rename)(const char* from, const char* to);
};
#endif

// The operating system's own calls.
const ImageIo& system_image_io();

}  // namespace corvella
