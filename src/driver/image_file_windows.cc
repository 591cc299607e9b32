// Windows: the same steps as on POSIX with Win32 calls. A file's identity is
// its volume serial number and file index (the C library's inode numbers
// are always 0 there), links are followed by opening the file and asking
// for its final path, and the image replaces the old one with MoveFileExW.
#include <io.h>
#include <windows.h>

#include <utility>

#include "base/fail.h"
#include "driver/image_file.h"
#include "driver/native_file.h"

namespace corvella {
namespace {

constexpr std::size_t max_temporary_stem = 200;

struct Identity {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const Identity&) const = default;
};

bool identity_of(HANDLE h, Identity& out) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) return false;
    out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

void write_all(const ImageIo& io, void* handle, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::uint32_t n = 0;
        if (!io.write(handle, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &n) ||
            n == 0) {
            fail(error_cartridge_image);
        }
        bytes = bytes.subspan(n);
    }
}

}  // namespace

PendingImage::PendingImage(PendingImage&& other) noexcept
    : io_(other.io_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      replaces_(other.replaces_),
      creates_(other.creates_),
      handle_(std::exchange(other.handle_, nullptr)) {
    other.temporary_.clear();
}

PendingImage::~PendingImage() { discard(); }

void PendingImage::discard() {
    if (handle_ != nullptr) io_->close(handle_);
    handle_ = nullptr;
    if (!temporary_.empty()) {
        ::DeleteFileW(temporary_.c_str());
        keep_on_signal();
        temporary_.clear();
    }
}

bool PendingImage::open_temporary() {
    // Cut as on POSIX, so that the temporary name of an image whose name is
    // near the limit of 255 characters still fits.
    const std::wstring folder = folder_of(target_);
    const std::wstring stem = folder + target_.substr(folder.size()).substr(0, max_temporary_stem) +
                              L".corvella-" + std::to_wstring(::GetCurrentProcessId()) + L"-";
    for (int attempt = 0;; ++attempt) {
        const std::wstring name = stem + std::to_wstring(attempt) + L".tmp";
        remove_on_signal(name.c_str());
        handle_ = io_->create(name.c_str(), true);
        if (handle_ != nullptr) {
            temporary_ = name;
            return true;
        }
        const DWORD error = ::GetLastError();
        keep_on_signal();
        if (error == ERROR_FILE_EXISTS && attempt < 100) continue;
        if (error == ERROR_ACCESS_DENIED) return false;
        fail(error_cartridge_image);
    }
}

PendingImage PendingImage::open_new(const std::string& path, const ImageIo& io) {
    PendingImage pending(io);
    pending.target_ = widen(path);
    pending.creates_ = true;
    if (is_reserved_device_name(pending.target_)) fail(error_cartridge_image);
    if (::GetFileAttributesW(pending.target_.c_str()) != INVALID_FILE_ATTRIBUTES ||
        ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        fail(error_cartridge_image);
    }
    if (!pending.open_temporary()) fail(error_cartridge_image);
    return pending;
}

PendingImage PendingImage::open(const std::string& image_path, std::FILE* tape_file,
                                const ImageIo& io) {
    PendingImage pending(io);
    const std::wstring path = widen(image_path);
    if (is_reserved_device_name(path)) fail(error_cartridge_image);
    pending.target_ = path;

    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) fail(error_cartridge_image);
        // Opened only to learn what it is: no access, every sharing mode.
        HANDLE h = ::CreateFileW(path.c_str(), 0,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE) fail(error_cartridge_image);
        Identity image{}, tape{};
        const auto tape_handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(tape_file)));
        const bool disk = ::GetFileType(h) == FILE_TYPE_DISK;
        const bool known = identity_of(h, image);
        const bool is_tape = known && identity_of(tape_handle, tape) && image == tape;
        wchar_t final_path[32768];
        const DWORD n = ::GetFinalPathNameByHandleW(h, final_path, 32768, FILE_NAME_NORMALIZED);
        ::CloseHandle(h);
        if (!disk || !known || is_tape) fail(error_cartridge_image);
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) fail(error_cartridge_image);
        // A link stays a link: the file it leads to is replaced.
        if (n > 0 && n < 32768) pending.target_.assign(final_path, n);
        pending.replaces_ = true;
    } else {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) fail(error_cartridge_image);
    }

    if (pending.open_temporary()) return pending;
    // The folder takes no new file, but the image itself may be writable.
    pending.handle_ = io.create(pending.target_.c_str(), false);
    if (pending.handle_ == nullptr) fail(error_cartridge_image);
    if (::GetFileType(static_cast<HANDLE>(pending.handle_)) != FILE_TYPE_DISK) {
        fail(error_cartridge_image);
    }
    return pending;
}

void PendingImage::write_in_place(std::span<const std::uint8_t> image) {
    write_all(*io_, handle_, image);
    if (!io_->truncate_here(handle_)) fail(error_cartridge_image);
    if (!io_->close(std::exchange(handle_, nullptr))) fail(error_cartridge_image);
}

void PendingImage::put_in_place(std::span<const std::uint8_t> image) {
    if (temporary_.empty()) {
        write_in_place(image);
        return;
    }
    write_all(*io_, handle_, image);
    if (!io_->close(std::exchange(handle_, nullptr))) fail(error_cartridge_image);
    if (creates_) {
        // Without MOVEFILE_REPLACE_EXISTING: a file that took the name
        // meanwhile stays.
        if (!::MoveFileExW(temporary_.c_str(), target_.c_str(), 0)) fail(error_cartridge_image);
        keep_on_signal();
        temporary_.clear();
        return;
    }
    // Fails, leaving the old file, while another program holds it open.
    if (!io_->replace(temporary_.c_str(), target_.c_str())) fail(error_cartridge_image);
    keep_on_signal();
    temporary_.clear();
}

}  // namespace corvella
