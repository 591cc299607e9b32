// A freshly formatted cartridge image in memory, set up the way the driver
// sets it up, for tests of the writer, allocation and listing.
#pragma once

#include <memory>
#include <string>

#include "cartridge/cartridge.h"
#include "support/mdr_image.h"

namespace corvella::test {

class OpenCartridge {
  public:
    explicit OpenCartridge(const std::string& cartridge_name = "test.tap  ");
    OpenCartridge(const OpenCartridge&) = delete;
    OpenCartridge& operator=(const OpenCartridge&) = delete;

  private:
    std::unique_ptr<std::array<std::uint8_t, image_size>> storage_;

  public:
    Cartridge cartridge;
    // Decodes the image as it stands.
    MdrImage image() const;
};

// Stores a file of this name and these bytes with the real writer.
void store(Cartridge& cartridge, const std::string& name, const Bytes& data, std::uint8_t type = 3,
           std::uint16_t start = 0, std::uint16_t autostart = 0);

}  // namespace corvella::test
