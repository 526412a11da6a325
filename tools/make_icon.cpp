// SPDX-License-Identifier: GPL-2.0-or-later
// make_icon: draws the desktop icon with the program's own drawing code, a
// framed panel with the name above a demo sound's dot plot, as the main
// screen draws its slots, and writes it as a PNG of SIZE pixels (128 when
// not given). Below 128 there is no room for the name: the frame and the dot
// plot alone, drawn at that size; above, the 128 one enlarged by a whole
// factor (each pixel a block). tools/make-icons.sh makes the tree's icons.
//   make_icon SOUND.raw ICON.png [SIZE]
#include "program/dos/graphics.h"
#include "host/png/screenpng.h"
#include "program/screen/waveform.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    constexpr int full = 128; // the size the name fits in
    int size = argc == 4 ? std::atoi(argv[3]) : full;
    if ((argc != 3 && argc != 4) || size < 16 || size > 1024 || (size > full && size % full != 0)) {
        std::fprintf(stderr, "usage: make_icon SOUND.raw ICON.png [SIZE: 16 to 128, or 128 times 2 to 8]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> sound(std::istreambuf_iterator<char>(in), {});
    if (sound.size() < 2 || sound.size() > 65'535) {
        std::fprintf(stderr, "make_icon: %s is no sound of 2 to 65,535 bytes\n", argv[1]);
        return 1;
    }
    int drawn = size < full ? size : full;
    int scale = size / drawn;
    registerBuiltinDrivers();
    initGraph(adapterCga, cgaHighMode);
    setColor(1);
    if (drawn < full) {
        drawWaveform(sound.data(), int32_t(sound.size() - 1), 2, 2, int16_t(drawn - 3), int16_t(drawn - 3), 0, "", 0,
                     0);
        setColor(1);
        rectangle(0, 0, int16_t(drawn - 1), int16_t(drawn - 1));
    } else {
        drawWaveform(sound.data(), int32_t(sound.size() - 1), 5, 24, full - 6, full - 6, 1, "", 0, 0);
        setColor(0);
        for (int y = 0; y < 23; ++y) line(0, y, full - 1, y); // the waveform's label strip
        setColor(1);
        rectangle(0, 0, full - 1, full - 1);
        rectangle(2, 2, full - 3, full - 3);
        line(2, 20, full - 3, 20);
        outTextXY(32, 8, "ZUMMARIX");
    }

    std::vector<uint8_t> icon;
    for (int y = 0; y < drawn; ++y)
        for (int x = 0; x < drawn; ++x) icon.push_back(framebuffer()[size_t(y) * screenWidth() + x]);
    if (!writePng(argv[2], icon.data(), drawn, drawn, scale, scale)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
