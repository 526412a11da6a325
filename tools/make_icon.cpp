// SPDX-License-Identifier: GPL-2.0-or-later
// make_icon: draws the desktop icon with the program's own drawing code, a
// framed panel with the name above a demo sound's dot plot, as the main
// screen draws its slots, and writes it as a 128x128 PNG, or enlarged by a
// whole factor (each pixel a block: the page's icons).
//   make_icon SOUND.raw ICON.png [SCALE]
#include "program/dos/graphics.h"
#include "host/png/screenpng.h"
#include "program/screen/waveform.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    int scale = argc == 4 ? std::atoi(argv[3]) : 1;
    if ((argc != 3 && argc != 4) || scale < 1 || scale > 16) {
        std::fprintf(stderr, "usage: make_icon SOUND.raw ICON.png [SCALE 1-16]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> sound(std::istreambuf_iterator<char>(in), {});
    if (sound.size() < 2 || sound.size() > 65'535) {
        std::fprintf(stderr, "make_icon: %s is no sound of 2 to 65,535 bytes\n", argv[1]);
        return 1;
    }
    constexpr int size = 128;
    registerBuiltinDrivers();
    initGraph(adapterCga, cgaHighMode);
    drawWaveform(sound.data(), int32_t(sound.size() - 1), 5, 24, size - 6, size - 6, 1, "", 0, 0);
    setColor(0);
    for (int y = 0; y < 23; ++y) line(0, y, size - 1, y); // the waveform's label strip
    setColor(1);
    rectangle(0, 0, size - 1, size - 1);
    rectangle(2, 2, size - 3, size - 3);
    line(2, 20, size - 3, 20);
    outTextXY(32, 8, "ZUMMARIX");

    std::vector<uint8_t> icon;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) icon.push_back(framebuffer()[size_t(y) * screenWidth() + x]);
    if (!writePng(argv[2], icon.data(), size, size, scale, scale)) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
