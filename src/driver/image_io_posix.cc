#include "driver/image_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace corvella {

const ImageIo& system_image_io() {
    static constexpr ImageIo io{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        ::write,
        ::fchown,
        ::fchmod,
        ::ftruncate,
        ::close,
        std::rename,
    };
    return io;
}

}  // namespace corvella
