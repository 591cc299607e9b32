#include "cartridge/writer.h"

#include <algorithm>
#include <array>

#include "cartridge/allocation.h"

namespace corvella {
namespace {

std::array<std::uint8_t, file_header_length> file_header(const CartridgeFile& file) {
    const auto length = static_cast<std::uint16_t>(file.data.size());
    std::array<std::uint8_t, file_header_length> header{};
    header[file_header_field::type] = file.type;
    store_le16(&header[file_header_field::length], length);
    store_le16(&header[file_header_field::start], file.start);
    if (file.type == type_code::program) {
        store_le16(&header[file_header_field::program_length],
                   std::min(file.program_length, length));
        store_le16(&header[file_header_field::autostart_line], file.autostart);
    } else {
        std::fill(header.begin() + file_header_field::program_length, header.end(), 0xFF);
    }
    return header;
}

void put_record_descriptor(Sector sector, std::uint8_t flags, std::uint8_t record,
                           std::uint16_t record_length, const FileName& name) {
    sector[sector_field::record_flags] = flags;
    sector[sector_field::record_number] = record;
    store_le16(&sector[sector_field::record_length], record_length);
    std::copy(name.begin(), name.end(), sector.begin() + sector_field::file_name);
    sector[sector_field::descriptor_checksum] =
        mdr_checksum(sector.subspan(sector_field::record_flags, sector_field::descriptor_checksum -
                                                                    sector_field::record_flags));
}

}  // namespace

std::size_t record_count(std::size_t length) {
    return (length + file_header_length) / data_area_length + 1;
}

void write_cartridge_file(Cartridge& cartridge, const CartridgeFile& file) {
    const std::size_t records = record_count(file.data.size());
    const auto header = file_header(file);
    std::size_t position = 0;

    for (std::size_t r = 0; r < records; ++r) {
        const std::uint8_t s = cartridge.next_sector;
        cartridge.sector_map[s - 1] = 1;
        const Sector sector = sector_in(cartridge.image, s);

        put_sector_header(sector, s, cartridge.cartridge_name);

        const std::size_t capacity = r == 0 ? record0_data_capacity : data_area_length;
        const std::size_t d = std::min(file.data.size() - position, capacity);
        const std::size_t used = r == 0 ? d + file_header_length : d;
        const bool last = r + 1 == records;
        put_record_descriptor(
            sector, last ? record_flag_in_use | record_flag_last : record_flag_in_use,
            static_cast<std::uint8_t>(r), static_cast<std::uint16_t>(used), file.name);

        auto area = sector.subspan<sector_field::data_area, data_area_length>();
        auto out = area.begin();
        if (r == 0) out = std::copy(header.begin(), header.end(), out);
        out = std::copy_n(file.data.begin() + static_cast<std::ptrdiff_t>(position), d, out);
        std::fill(out, area.end(), 0);
        sector[sector_field::data_checksum] = mdr_checksum(area);

        position += d;
        advance_next_sector(cartridge);
    }
    advance_next_sector(cartridge);
}

}  // namespace corvella
