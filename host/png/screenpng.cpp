// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/png/screenpng.h"
#include "program/dos/graphics.h"
#include "program/dos/hostfile.h"
#include <png.h>
#include <vector>

namespace {

// The I/O pointer is the string encodePng passed down; libpng delivers the file in pieces, so each
// is added at the end.
void appendToString(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// A string has nothing to flush, but a null callback would make libpng use its own, which takes
// the I/O pointer for a FILE.
void noFlush(png_structp) {}

// libpng reports a failure by a long jump back to the setjmp in encodePng;
// nothing with a destructor may live between the two.
bool encodeRows(std::vector<png_bytep>& rows, int width, int height, std::string& out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // Reached twice when libpng fails: setjmp then returns non-zero and both structs are freed
    // here. `out` may already hold part of a picture.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, appendToString, noFlush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool encodePng(const uint8_t* pixels, int width, int height, int scaleX, int scaleY, std::string& png) {
    if (!pixels || width <= 0 || height <= 0 || scaleX < 1 || scaleX > 16 || scaleY < 1 || scaleY > 16) return false;
    const int outWidth = width * scaleX, outHeight = height * scaleY;
    // Rounded up to whole bytes: 9 pixels need 2.
    const size_t rowBytes = (size_t(outWidth) + 7) / 8;
    std::vector<uint8_t> packed(rowBytes * size_t(outHeight), 0);
    for (int y = 0; y < outHeight; ++y) {
        const uint8_t* source = pixels + size_t(y / scaleY) * size_t(width);
        uint8_t* row = packed.data() + size_t(y) * rowBytes;
        // The leftmost pixel is the top bit, as PNG packs them: x = 10 sets 0x20 in byte 1. With
        // scaleX 2 it reads source pixel 5.
        for (int x = 0; x < outWidth; ++x)
            if (source[x / scaleX]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    std::vector<png_bytep> rows(static_cast<size_t>(outHeight));
    // These point into `packed`, which must neither move nor be resized until encodeRows returns.
    for (int y = 0; y < outHeight; ++y) rows[size_t(y)] = packed.data() + size_t(y) * rowBytes;
    png.clear();
    return encodeRows(rows, outWidth, outHeight, png);
}

bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int scaleX, int scaleY) {
    std::string png;
    // When encoding fails, replaceFile is not called, so a partial picture never reaches `path`.
    return encodePng(pixels, width, height, scaleX, scaleY, png) && replaceFile(path, png);
}

bool writeScreenPng(const std::string& path, int scaleX, int scaleY) {
    return writePng(path, framebuffer(), screenWidth(), screenHeight(), scaleX, scaleY);
}
