#include <windows.h>

#include "driver/image_io.h"

namespace corvella {

const ImageIo& system_image_io() {
    static constexpr ImageIo io{
        [](const wchar_t* path, bool create_new) -> void* {
            // Nothing reads or writes half an image; but an interrupted run
            // must be able to delete its temporary file while it is open.
            HANDLE h = ::CreateFileW(path, GENERIC_WRITE, create_new ? FILE_SHARE_DELETE : 0,
                                     nullptr, create_new ? CREATE_NEW : OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
            return h == INVALID_HANDLE_VALUE ? nullptr : h;
        },
        [](void* handle, const void* data, std::uint32_t size, std::uint32_t* written) {
            DWORD n = 0;
            const bool ok = ::WriteFile(handle, data, size, &n, nullptr) != 0;
            *written = n;
            return ok;
        },
        [](void* handle) { return ::SetEndOfFile(handle) != 0; },
        [](void* handle) { return ::CloseHandle(handle) != 0; },
        [](const wchar_t* from, const wchar_t* to) {
            return ::MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
        },
    };
    return io;
}

}  // namespace corvella
