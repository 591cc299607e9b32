#include "support/open_cartridge.h"

#include "cartridge/blank_cartridge.h"
#include "cartridge/writer.h"

namespace corvella::test {

OpenCartridge::OpenCartridge(const std::string& cartridge_name)
    : storage_(std::make_unique<std::array<std::uint8_t, image_size>>()),
      cartridge{.image = *storage_} {
    for (std::size_t i = 0; i < cartridge.cartridge_name.size(); ++i) {
        cartridge.cartridge_name[i] =
            static_cast<std::uint8_t>(i < cartridge_name.size() ? cartridge_name[i] : ' ');
    }
    format_cartridge(cartridge.image, cartridge.cartridge_name);
}

MdrImage OpenCartridge::image() const {
    return MdrImage(Bytes(cartridge.image.begin(), cartridge.image.end()));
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
