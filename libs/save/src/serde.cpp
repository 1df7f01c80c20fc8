#include "quillon_save/serde.hpp"

namespace quillon_save {

void Serde<char32_t>::write(PayloadWriter& w, char32_t c) {
    // A character is a string holding its UTF-8 form; surrogates and values above
    // U+10FFFF are no characters and cannot be written.
    char buffer[4];
    std::size_t length = 0;
    if (c < 0x80) {
        buffer[length++] = static_cast<char>(c);
    } else if (c < 0x800) {
        buffer[length++] = static_cast<char>(0xC0 | (c >> 6));
        buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            w.fail();
            return;
        }
        buffer[length++] = static_cast<char>(0xE0 | (c >> 12));
        buffer[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        buffer[length++] = static_cast<char>(0xF0 | (c >> 18));
        buffer[length++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buffer[length++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buffer[length++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        w.fail();
        return;
    }
    w.write_str(std::string_view(buffer, length));
}

}  // namespace quillon_save
