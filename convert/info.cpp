// SPDX-License-Identifier: GPL-2.0-or-later
// info: what a raw sound is, in the terms of the editor that plays it.
#include "convert/convert.h"
#include "convert/rawsound.h"
#include "program/model/state.h"
#include "program/play/playback.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// Loads the raw sound into slot 0, scans the bytes the editor holds of it once, and prints lowest,
// highest, peak and mean from that scan. The durations also count only held bytes, while the
// length line gives the file's full size.
int showInfo(const ConvertOptions& options) {
    int64_t fileBytes = 0;
    if (int status = loadRawSound(options.in, options.raw, fileBytes); status != 0) return status;
    const SampleSlot& slot = editor.slots[0];
    const int64_t held = heldFileBytes(fileBytes);

    // Each starts at the far end of the range, so the first byte replaces both.
    int lowest = 255, highest = 0;
    double sum = 0;
    for (int64_t i = 0; i < held; ++i) {
        lowest = std::min<int>(lowest, slot.buffer[i]);
        highest = std::max<int>(highest, slot.buffer[i]);
        sum += slot.buffer[i];
    }
    const double mean = sum / double(held);
    // 127.5 is the middle of 0 to 255: lowest 100 and highest 200 give 27.5 and 72.5, so the peak
    // is 72.5.
    const double peak = std::max(127.5 - lowest, highest - 127.5);

    std::printf("%s\n", shownName(options.in).c_str());
    std::printf("length    %s bytes%s\n", withThousands(fileBytes).c_str(),
                fileBytes > held ? (" (the editor reads the first " + withThousands(held) + ")").c_str() : "");
    // The usual three, and in its place the tuning the command line gave.
    std::vector<int> tunings = {0, 64, 256};
    // Keeps the list ascending without repeats: 100 gives 0, 64, 100, 256, and 64 adds nothing.
    if (options.tuningGiven && std::find(tunings.begin(), tunings.end(), options.tuning) == tunings.end())
        tunings.insert(std::upper_bound(tunings.begin(), tunings.end(), options.tuning), options.tuning);
    std::printf("duration");
    for (size_t k = 0; k < tunings.size(); ++k)
        std::printf("%s %s at tuning %d", k == 0 ? " " : ",", secondsText(double(held) / byteRate(tunings[k])).c_str(),
                    tunings[k]);
    std::printf("\n");
    std::printf("peak      %.1f levels from 127.5 (lowest %d, highest %d)\n", peak, lowest, highest);
    std::printf("mean      %.2f, %+.2f from 127.5\n", mean, mean - 127.5);
    return 0;
}
