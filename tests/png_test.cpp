// SPDX-License-Identifier: GPL-2.0-or-later
// PNG snapshots: the runner's --png pictures hold exactly the pixels of its
// PGM snapshots, enlarged as asked, and a bad scale is refused up front.
#include <gtest/gtest.h>
#include "runner_test_support.h"
#include "host/png/screenpng.h"
#include <png.h>

namespace {

// A PNG read back through libpng as 0/1 pixels (grey above half is 1).
Screen readPng(const std::string& bytes) {
    // Either failure below returns this Screen with no pixels added, so callers compare width and
    // height before they index into it.
    Screen s;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return s;
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which sizes the buffer from it; libpng then converts to one grey byte a
    // pixel.
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, so grey holds exactly width * height
    // bytes in reading order.
    if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) return s;
    s.width = int(image.width);
    s.height = int(image.height);
    for (uint8_t g : grey) s.pixels.push_back(g >= 128 ? 1 : 0);
    return s;
}

namespace fs = std::filesystem;

TEST(PngSnapshots, HoldThePixelsOfTheScreenEnlargedAsAsked) {
    struct Case {
        const char* option;
        int scaleX, scaleY;
    };
    // The unequal factors would expose a swap of x and y: 2x5 and 3x1 give other dimensions when
    // reversed.
    const Case cases[] = {{"--png", 1, 1}, {"--png=2x5", 2, 5}, {"--png=3x1", 3, 1}};
    const std::string keys = "Space 1 snap:menu";
    fs::path pgmDir = scratchDir("png-reference");
    writeFileBytes(pgmDir / "a.raw", std::string("\x10\xf0\x80\x20\xe0", 5));
    // The reference run gets the same keys and sound but no --png, so its PGM files show the same
    // screens unscaled.
    HeadlessRun reference = runHeadless(pgmDir, keys, {"a.raw"});
    Screen menu = reference.snap("menu");
    ASSERT_TRUE(menu.valid());
    for (const Case& c : cases) {
        fs::path dir = scratchDir("png");
        writeFileBytes(dir / "a.raw", std::string("\x10\xf0\x80\x20\xe0", 5));
        HeadlessRun run = runHeadless(dir, keys, {c.option, "a.raw"});
        EXPECT_EQ(run.status, 3) << c.option << run.err;
        EXPECT_FALSE(fs::exists(dir / "menu.pgm")) << c.option;
        // The key script asks only for "menu"; the runner writes "final" unasked.
        for (const char* name : {"menu", "final"}) {
            Screen png = readPng(run.file(std::string(name) + ".png"));
            Screen pgm = reference.snap(name);
            ASSERT_EQ(png.width, pgm.width * c.scaleX) << c.option << " " << name;
            ASSERT_EQ(png.height, pgm.height * c.scaleY) << c.option << " " << name;
            // Mismatches are counted so that a bad picture gives one failure, not one per pixel.
            // Integer division leads each enlarged pixel back to its source: at 2x5, (3, 7) comes
            // from (1, 1).
            size_t wrong = 0;
            for (int y = 0; y < png.height; ++y)
                for (int x = 0; x < png.width; ++x) wrong += png.at(x, y) != pgm.at(x / c.scaleX, y / c.scaleY);
            EXPECT_EQ(wrong, 0u) << c.option << " " << name;
        }
    }
}

TEST(PngSnapshots, ABadScaleIsRefusedBeforeTheProgramStarts) {
    // A zero factor, a missing one, one too large, and one too many.
    for (const char* option : {"--png=0x1", "--png=2", "--png=17x1", "--png=2x", "--png=x5", "--png=2x5x1", "--png="}) {
        fs::path dir = scratchDir("png-bad");
        HeadlessRun run = runHeadless(dir, "Space", {option});
        EXPECT_EQ(run.status, 2) << option;
        EXPECT_NE(run.err.find("--png"), std::string::npos) << option << ": " << run.err;
    }
}

TEST(PngEncoder, PacksOddWidthsAndRefusesNoPicture) {
    // 9 pixels a row: the second byte of each row holds one pixel.
    const uint8_t pixels[] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    std::string png;
    ASSERT_TRUE(encodePng(pixels, 9, 2, 1, 1, png));
    Screen s = readPng(png);
    ASSERT_EQ(s.width, 9);
    ASSERT_EQ(s.height, 2);
    // Any nonzero byte counts as lit: the 7 at index 17 must read back as 1.
    for (int i = 0; i < 18; ++i) EXPECT_EQ(s.pixels[size_t(i)], pixels[i] ? 1 : 0) << i;
    // In turn: no pixels, no width, a zero scale, and a scale of 17.
    EXPECT_FALSE(encodePng(nullptr, 9, 2, 1, 1, png));
    EXPECT_FALSE(encodePng(pixels, 0, 2, 1, 1, png));
    EXPECT_FALSE(encodePng(pixels, 9, 2, 0, 1, png));
    EXPECT_FALSE(encodePng(pixels, 9, 2, 1, 17, png));
}

} // namespace
