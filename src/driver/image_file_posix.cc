#include "driver/image_file.h"

#include <unistd.h>

#include <utility>

#include "base/fail.h"
#include "driver/cleanup_signals.h"

namespace corvella {
namespace {

constexpr int max_link_depth = 40;  // as the kernel's own limit
constexpr std::size_t max_temporary_stem = 200;
constexpr std::uint32_t keep_id = static_cast<std::uint32_t>(-1);

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool folder_forbids(DiskError error) { return error == DiskError::forbidden; }

}  // namespace

PendingImage PendingImage::open(const std::string& image_path, std::FILE* tape, Disk& disk) {
    PendingImage pending(disk);
    pending.find_target(image_path);
    pending.refuse_what_is_no_image(tape);
    // The folder may take no new file while the image itself is writable:
    // write it in place rather than refuse a conversion that can be done.
    if (!pending.create_temporary()) pending.open_in_place(OpenFor::in_place_or_new);
    return pending;
}

// The name a write through the image path reaches: symbolic links followed,
// so that a link into an emulator's folder stays a link. A dangling link
// gives the name it points at, where the image is then created.
void PendingImage::find_target(const std::string& image_path) {
    std::string path = image_path;
    for (int depth = 0; depth < max_link_depth; ++depth) {
        const auto st = disk_->status(path);
        if (!st) {
            if (disk_->error() != DiskError::not_found) fail(error_cartridge_image);
            target_ = path;
            return;
        }
        if (st->kind != FileKind::link) {
            target_ = path;
            previous_ = *st;
            replaces_ = true;
            return;
        }
        const auto link = disk_->link_text(path);
        if (!link) fail(error_cartridge_image);
        path = link->front() == '/' ? *link : folder_of(path) + *link;
    }
    fail(error_cartridge_image);
}

// A FIFO would block the open, a device is not an image, the tape itself
// would be lost; and a file the user may not write stays protected, as
// with cp.
void PendingImage::refuse_what_is_no_image(std::FILE* tape_file) {
    if (!replaces_) return;
    if (previous_.kind != FileKind::regular) fail(error_cartridge_image);
    const auto tape = disk_->status(FileHandle{::fileno(tape_file)});
    if (!tape) fail(error_cartridge_image);
    if (tape->device == previous_.device && tape->index == previous_.index) {
        fail(error_cartridge_image);
    }
    if (!disk_->may_write(target_)) fail(error_cartridge_image);
}

// Beside the target, named after it and this process. False when the folder
// takes no new file.
bool PendingImage::create_temporary() {
    const std::string folder = folder_of(target_);
    const std::string stem = target_.substr(folder.size()).substr(0, max_temporary_stem) +
                             ".corvella-" + std::to_string(::getpid()) + "-";
    // Made with the mode it is to keep, so that most runs need no change of
    // mode afterwards: the umask may still take bits away.
    const std::uint32_t mode = replaces_ ? previous_.mode : 0666;
    for (int attempt = 0;; ++attempt) {
        const std::string name = folder + stem + std::to_string(attempt) + ".tmp";
        // Registered before it exists, so that no moment leaves it behind.
        remove_on_signal(name.c_str());
        file_ = disk_->open(name, OpenFor::new_file, mode);
        if (file_ != no_file) {
            temporary_ = name;
            return true;
        }
        const DiskError error = disk_->error();
        keep_on_signal();
        if (error == DiskError::exists && attempt < 100) continue;
        if (folder_forbids(error)) return false;
        fail(error_cartridge_image);
    }
}

// Root hands the file back to its owner; anyone else keeps at least its
// group where the system allows it. The new file's owner shows whether that
// is needed.
void PendingImage::keep_owner_and_mode() {
    const auto now = disk_->status(file_);
    if (!now) fail(error_cartridge_image);
    const bool same_owner = now->owner == previous_.owner && now->group == previous_.group;
    if (same_owner) {
        // The temporary file already has the owner and group.
    } else if (::geteuid() == 0) {
        if (!disk_->set_owner(file_, previous_.owner, previous_.group)) {
            fail(error_cartridge_image);
        }
    } else {
        disk_->set_owner(file_, keep_id, previous_.group);
    }
    // A change of owner clears the set-user-ID and set-group-ID bits.
    if (!same_owner || now->mode != previous_.mode) {
        if (!disk_->set_mode(file_, previous_.mode)) fail(error_cartridge_image);
    }
}

void PendingImage::put_in_place(std::span<const std::uint8_t> image) {
    if (temporary_.empty()) {
        write_in_place(image);
        return;
    }
    write_all(image);
    if (replaces_) {
        // Replacing a file starts the new one's write-out at the rename on
        // ext4 (auto_da_alloc), so that a crash leaves the old image or the
        // new one, not an empty file. Started here instead, it runs while the
        // file is closed and renamed rather than within the rename, and the
        // next run to replace this image waits less for it.
        disk_->start_write_out(file_);
        keep_owner_and_mode();
    }
    close_file();
    if (!disk_->rename(temporary_, target_)) {
        // A sticky folder lets nobody replace another user's file, even one
        // they may write: write that file in place instead.
        if (!replaces_ || !folder_forbids(disk_->error())) fail(error_cartridge_image);
        write_in_place(image);
        discard();
        return;
    }
    keep_on_signal();
    temporary_.clear();
}

}  // namespace corvella
