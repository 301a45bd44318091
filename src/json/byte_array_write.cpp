#include "json/byte_array_write.hpp"

#include <array>
#include <cstring>

namespace ulvaro::json {
namespace {

// "0," .. "255,", each padded to 4 bytes, with its real length.
struct Piece {
    char text[4];
    std::uint8_t len;
};

constexpr std::array<Piece, 256> make_table() {
    std::array<Piece, 256> t{};
    for (int v = 0; v < 256; ++v) {
        Piece p{{0, 0, 0, 0}, 0};
        int i = 0;
        if (v >= 100) p.text[i++] = static_cast<char>('0' + v / 100);
        if (v >= 10) p.text[i++] = static_cast<char>('0' + v / 10 % 10);
        p.text[i++] = static_cast<char>('0' + v % 10);
        p.text[i++] = ',';
        p.len = static_cast<std::uint8_t>(i);
        t[static_cast<std::size_t>(v)] = p;
    }
    return t;
}

constexpr std::array<Piece, 256> kTable = make_table();

}  // namespace

void append_byte_array(std::string& out, const std::uint8_t* data, std::size_t size) {
    const std::size_t start = out.size();
    // Room for the widest form ("255," per byte) plus the brackets; 4 spare
    // bytes let every piece be copied whole.
    out.resize(start + size * 4 + 2 + 4);
    char* p = out.data() + start;
    *p++ = '[';
    for (std::size_t i = 0; i < size; ++i) {
        const Piece& piece = kTable[data[i]];
        std::memcpy(p, piece.text, 4);
        p += piece.len;
    }
    if (size > 0) --p;  // drop the last comma
    *p++ = ']';
    out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string byte_array(const std::uint8_t* data, std::size_t size) {
    std::string out;
    append_byte_array(out, data, size);
    return out;
}

}  // namespace ulvaro::json
