#pragma once

#include <cairo.h>
#include <png.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// PNG bytes for the preview tests: real pictures from Cairo and libpng, and hand-made headers.
namespace testing_support {

inline uint32_t Crc32(std::string_view data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// For pictures embedded in SVG text as data: addresses.
inline std::string Base64(std::string_view bytes) {
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) v |= uint8_t(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

inline void PutBE32(std::string& out, uint32_t v) {
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

inline std::string PngChunk(std::string_view type, std::string_view data) {
    std::string c;
    PutBE32(c, uint32_t(data.size()));
    std::string body(type);
    body += data;
    c += body;
    PutBE32(c, Crc32(body));
    return c;
}

// A width x height picture filled with one straight RGBA colour.
inline std::string SolidPng(int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, r / 255.0, g / 255.0, b / 255.0, a / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(s);
    return png;
}

// The PNG with tEXt chunks (key, value pairs) put after its header chunk.
inline std::string WithPngText(const std::string& png,
                               std::initializer_list<std::pair<std::string, std::string>> kv) {
    const size_t afterIhdr = 8 + 12 + 13;
    std::string out = png.substr(0, afterIhdr);
    for (const auto& [k, v] : kv) out += PngChunk("tEXt", k + std::string(1, '\0') + v);
    out += png.substr(afterIhdr);
    return out;
}

// A few bytes that declare a width x height RGBA picture.
inline std::string HugeHeaderPng(uint32_t width, uint32_t height) {
    std::string ihdr;
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    png += PngChunk("IHDR", ihdr);
    png += PngChunk("IDAT", std::string("\x78\x9c\x63\x00\x00\x00\x01\x00\x01", 9));
    png += PngChunk("IEND", "");
    return png;
}

// A width x height grey PNG, black left of splitX and white from it on, written row by row
// so that even a huge one is a small file made quickly.
inline std::string TwoToneGreyPng(uint32_t width, uint32_t height, uint32_t splitX, bool interlaced = false) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, width, height, 1, PNG_COLOR_TYPE_GRAY,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_packing(png);
    std::vector<png_byte> row(width);
    for (uint32_t x = 0; x < width; ++x) row[x] = x < splitX ? 0 : 1;
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace testing_support
