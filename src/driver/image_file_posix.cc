#include "driver/image_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <utility>

#include "driver/cleanup_signals.h"
#include "base/fail.h"

namespace corvella {
namespace {

constexpr int max_link_depth = 40;  // as the kernel's own limit
constexpr std::size_t max_temporary_stem = 200;

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The name a write through path reaches: symbolic links followed, so that a
// link into an emulator's folder stays a link. A dangling link gives the
// name it points at, where the image is then created. `st` is what stands
// there, when `exists`.
struct LinkTarget {
    std::string path;
    bool exists = false;
    struct stat st {};
};

std::optional<LinkTarget> follow_links(std::string path) {
    for (int depth = 0; depth < max_link_depth; ++depth) {
        LinkTarget target{.path = path};
        if (::lstat(path.c_str(), &target.st) != 0) {
            if (errno != ENOENT) return std::nullopt;
            return target;
        }
        target.exists = true;
        if (!S_ISLNK(target.st.st_mode)) return target;
        char link_text[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link_text, sizeof link_text);
        if (n <= 0 || static_cast<std::size_t>(n) >= sizeof link_text) return std::nullopt;
        const std::string link(link_text, static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : folder_of(path) + link;
    }
    return std::nullopt;
}

bool folder_forbids(int error) { return error == EACCES || error == EPERM; }

// Puts the new file in place only if nothing has taken its name meanwhile.
// A file system without renameat2's flag still makes hard links; one
// without hard links either (the web page's memory file system, which
// answers EMLINK) has no other process to race with.
bool rename_without_replacing(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return true;
    }
    if (errno != EPERM && errno != ENOSYS && errno != EOPNOTSUPP && errno != EMLINK) return false;
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0 || errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Opens the target itself for writing in place (created when `create`): it
// must turn out a regular file, whatever took its place since it was looked
// at; O_NONBLOCK keeps a FIFO from blocking the open.
int open_in_place(const ImageIo& io, const std::string& path, bool create) {
    const int fd = io.open(path.c_str(),
                           O_WRONLY | (create ? O_CREAT : 0) | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                               O_CLOEXEC,
                           0666);
    if (fd < 0) fail(error_cartridge_image);
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        io.close(fd);
        fail(error_cartridge_image);
    }
    return fd;
}

void write_all(const ImageIo& io, int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = io.write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(error_cartridge_image);
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

}  // namespace

PendingImage::PendingImage(PendingImage&& other) noexcept
    : io_(other.io_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      replaces_(other.replaces_),
      creates_(other.creates_),
      fd_(std::exchange(other.fd_, -1)),
      previous_(other.previous_) {
    other.temporary_.clear();
}

PendingImage::~PendingImage() { discard(); }

void PendingImage::discard() {
    if (fd_ >= 0) io_->close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        keep_on_signal();
        temporary_.clear();
    }
}

bool PendingImage::open_temporary(mode_t mode) {
    const std::string folder = folder_of(target_);
    const std::string stem = target_.substr(folder.size()).substr(0, max_temporary_stem) +
                             ".corvella-" + std::to_string(::getpid()) + "-";
    for (int attempt = 0;; ++attempt) {
        const std::string name = folder + stem + std::to_string(attempt) + ".tmp";
        // Registered before it exists, so that no moment leaves it behind.
        remove_on_signal(name.c_str());
        fd_ = io_->open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            temporary_ = name;
            return true;
        }
        const int error = errno;
        keep_on_signal();
        if (error == EEXIST && attempt < 100) continue;
        if (folder_forbids(error)) return false;
        fail(error_cartridge_image);
    }
}

PendingImage PendingImage::open_new(const std::string& path, const ImageIo& io) {
    PendingImage pending(io);
    pending.target_ = path;
    pending.creates_ = true;
    struct stat st {};
    // Anything at all at the path, a dangling link included, is kept.
    if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT) fail(error_cartridge_image);
    if (!pending.open_temporary(0666)) fail(error_cartridge_image);
    return pending;
}

PendingImage PendingImage::open(const std::string& image_path, std::FILE* tape_file,
                                const ImageIo& io) {
    const int tape_fd = ::fileno(tape_file);
    PendingImage pending(io);
    auto target = follow_links(image_path);
    if (!target) fail(error_cartridge_image);
    pending.target_ = std::move(target->path);

    struct stat& st = pending.previous_;
    if (target->exists) {
        st = target->st;
        // A FIFO would block the open, a device is not an image; and a file
        // the user may not write stays protected, as with cp.
        if (!S_ISREG(st.st_mode)) fail(error_cartridge_image);
        struct stat tape {};
        if (::fstat(tape_fd, &tape) == 0 && tape.st_dev == st.st_dev && tape.st_ino == st.st_ino) {
            fail(error_cartridge_image);  // a link to the tape: the tape would be lost
        }
        if (::access(pending.target_.c_str(), W_OK) != 0) fail(error_cartridge_image);
        pending.replaces_ = true;
    }

    // Made with the mode it is to keep, so that most runs need no change of
    // mode afterwards: the umask may still take bits away.
    if (pending.open_temporary(pending.replaces_ ? (st.st_mode & 07777) : 0666)) return pending;

    // The folder takes no new file, but the image itself may be writable:
    // write it in place rather than refuse a conversion that can be done.
    pending.fd_ = open_in_place(io, pending.target_, true);
    return pending;
}

void PendingImage::write_in_place(std::span<const std::uint8_t> image) {
    if (fd_ < 0) fd_ = open_in_place(*io_, target_, false);
    write_all(*io_, fd_, image);
    // Only now is a longer previous file cut to the image's size.
    if (io_->ftruncate(fd_, static_cast<off_t>(image.size())) != 0) fail(error_cartridge_image);
    const int fd = std::exchange(fd_, -1);
    if (io_->close(fd) != 0) fail(error_cartridge_image);
}

void PendingImage::put_in_place(std::span<const std::uint8_t> image) {
    if (temporary_.empty()) {
        write_in_place(image);
        return;
    }
    write_all(*io_, fd_, image);
    if (replaces_) {
#if defined(__linux__)
        // Replacing a file starts the new one's write-out at the rename on
        // ext4 (auto_da_alloc), so that a crash leaves the old image or the
        // new one, not an empty file. Started here instead, it runs while the
        // file is closed and renamed rather than within the rename, and the
        // next run to replace this image waits less for it.
        ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        // Root hands the file back to its owner; anyone else keeps at least
        // its group where the system allows it. The new file's owner shows
        // whether that is needed.
        struct stat now {};
        const bool known = ::fstat(fd_, &now) == 0;
        const bool same_owner =
            known && now.st_uid == previous_.st_uid && now.st_gid == previous_.st_gid;
        if (same_owner) {
            // The temporary file already has the owner and group.
        } else if (::geteuid() == 0) {
            if (io_->fchown(fd_, previous_.st_uid, previous_.st_gid) != 0) {
                fail(error_cartridge_image);
            }
        } else {
            io_->fchown(fd_, static_cast<uid_t>(-1), previous_.st_gid);
        }
        // A change of owner clears the set-user-ID and set-group-ID bits.
        const mode_t wanted = previous_.st_mode & 07777;
        if (!same_owner || (now.st_mode & 07777) != wanted) {
            if (io_->fchmod(fd_, wanted) != 0) fail(error_cartridge_image);
        }
    }
    const int fd = std::exchange(fd_, -1);
    if (io_->close(fd) != 0) fail(error_cartridge_image);
    if (creates_) {
        if (!rename_without_replacing(temporary_, target_)) fail(error_cartridge_image);
        keep_on_signal();
        temporary_.clear();
        return;
    }
    if (io_->rename(temporary_.c_str(), target_.c_str()) != 0) {
        // A sticky folder lets nobody replace another user's file, even one
        // they may write: write that file in place instead.
        if (!replaces_ || !folder_forbids(errno)) fail(error_cartridge_image);
        write_in_place(image);
        discard();
        return;
    }
    keep_on_signal();
    temporary_.clear();
}

}  // namespace corvella
