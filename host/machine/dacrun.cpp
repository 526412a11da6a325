// SPDX-License-Identifier: GPL-2.0-or-later
// A whole run's writes rendered at once, as the converter's export and the
// runner's --wav make them: through the same write path as the window's
// stream, in this thread.
#include "host/machine/dac.h"
#include "host/machine/dac_private.h"
#include "program/dos/port.h"
#include <algorithm>

void dacRunStart(DacRun& run, uint64_t lastNs, int rate) {
    dacStart(run.dac, rate);
    run.endNs = lastNs;
    run.samples.clear();
    run.samples.reserve(
        size_t(double(std::min<uint64_t>(lastNs + dacTailNs, 3'600'000'000'000)) * 1e-9 * run.dac.rate) + 1);
}

void dacRunWrites(DacRun& run, const PortWriteRecord* writes, size_t count) {
    dacWriteAll(run.dac, writes, count, run.samples);
    if (count > 0) run.endNs = std::max(run.endNs, writes[count - 1].timeNs);
}

std::vector<int16_t> dacRunFinish(DacRun& run, uint64_t endNs) {
    dacRenderUntil(run.dac, std::max(endNs, run.endNs) + dacTailNs, run.samples);
    return std::move(run.samples);
}

std::vector<int16_t> renderDac(const std::vector<PortWriteRecord>& writes, uint64_t endNs, int rate) {
    DacRun run;
    dacRunStart(run, writes.empty() ? endNs : std::max(endNs, writes.back().timeNs), rate);
    dacRunWrites(run, writes.data(), writes.size());
    return dacRunFinish(run, endNs);
}

uint64_t dacSeparateSounds(std::vector<PortWriteRecord>& writes, const std::vector<size_t>& soundStarts) {
    uint64_t moved = 0;
    bool written = false; // the DAC's bookkeeping, as dacWrite keeps it
    uint64_t lastWriteNs = 0, releaseNs = 0;
    size_t nextStart = 0;
    for (size_t i = 0; i < writes.size(); ++i) {
        uint64_t t = writes[i].timeNs + moved;
        bool startsASound = false;
        while (nextStart < soundStarts.size() && soundStarts[nextStart] <= i)
            startsASound |= soundStarts[nextStart++] == i;
        if (startsASound && written && t < releaseNs + dacRingOutNs) {
            moved += releaseNs + dacRingOutNs - t;
            t = releaseNs + dacRingOutNs;
        }
        writes[i].timeNs = t;
        if (!dacListensAt(writes[i].port)) continue;
        // Settled, as the render finds it (to within a sample).
        releaseNs = dacReleaseAfterWrite(!written || t >= releaseNs + dacRingOutNs, lastWriteNs, t);
        written = true;
        lastWriteNs = t;
    }
    return moved;
}
