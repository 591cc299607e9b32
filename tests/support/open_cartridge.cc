#include "support/open_cartridge.h"

#include <stdexcept>

#include "cartridge/formatter.h"
#include "cartridge/writer.h"

namespace corvella::test {

OpenCartridge::OpenCartridge(const std::string& cartridge_name) {
    for (std::size_t i = 0; i < cartridge.cartridge_name.size(); ++i) {
        cartridge.cartridge_name[i] =
            static_cast<std::uint8_t>(i < cartridge_name.size() ? cartridge_name[i] : ' ');
    }
    path_ = workspace_.path("test.mdr");
    if (!format_cartridge(path_, cartridge.cartridge_name)) throw std::runtime_error("format");
    file_ = std::fopen(path_.c_str(), "r+b");
    if (file_ == nullptr) throw std::runtime_error("reopen");
    cartridge.image = file_;
}

OpenCartridge::~OpenCartridge() { std::fclose(file_); }

MdrImage OpenCartridge::image() {
    std::fflush(file_);
    return MdrImage::load(path_);
}

void store(Cartridge& cartridge, const std::string& name, const Bytes& data, std::uint8_t type,
           std::uint16_t start, std::uint16_t autostart) {
    CartridgeFile file;
    for (std::size_t i = 0; i < file.name.size(); ++i) {
        file.name[i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
    }
    file.type = type;
    file.data = data;
    file.start = start;
    file.autostart = autostart;
    write_cartridge_file(cartridge, file);
}

}  // namespace corvella::test
