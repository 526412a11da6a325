// SPDX-License-Identifier: GPL-2.0-or-later
// The DAC as a stream: each write takes the level at its emulated time, the
// output stage lets go once the writes stop, and between sounds the output
// is exact silence. The one write path, for the window's stream and a whole
// run alike.
#include "host/machine/dac.h"
#include "host/machine/dac_private.h"
#include "program/dos/port.h"
#include <algorithm>

namespace {

double signalOf(uint8_t level) { return (double(level) - 128.0) / 128.0; }

uint64_t ticksOf(const DacOutput& dac, uint64_t ns) {
    return ns <= dac.originNs ? 0 : (ns - dac.originNs) * uint64_t(dac.rate);
}

// Renders up to `target` ticks. Events due before it happen on the way (one
// at `target` itself waits: a write there comes first).
[[gnu::noinline]] void renderUntil(DacOutput& dac, uint64_t target, std::vector<int16_t>& out) {
    DacStage& stage = *dac.stage;
    while (!stage.quiet) {
        if (!stage.released) {
            if (stage.releaseTick >= target) break; // within a sound, as almost always
            // The output stage lets go: its input returns to the DC blocker's rest.
            dacFilterUntil(stage, stage.releaseTick);
            dacMoveInput(stage, stage.rest, stage.releaseTick);
            stage.released = true;
            continue;
        }
        const uint64_t settled = ticksOf(dac, dacSettledNs(dac)) / dacTicksPerSample * dacTicksPerSample;
        if (settled > target) break;
        dacFilterUntil(stage, settled);
        dacEndSound(stage, out);
    }
    if (stage.quiet) {
        // Exact silence, a whole sample at a time; a write starts the next
        // sound in the sample it falls in.
        const uint64_t endSample = target / dacTicksPerSample;
        if (stage.samplesDone < endSample) out.insert(out.end(), endSample - stage.samplesDone, int16_t(0));
        stage.samplesDone = std::max(stage.samplesDone, endSample);
        stage.stepsDone = stage.samplesDone * dacOversampling;
        return;
    }
    // Filtered a chunk at a time, which is when the samples come out.
    if (target / dacTicksPerStep - stage.stepsDone >= dacChunk) dacFilterUntil(stage, target);
    if (stage.decimatedRead < stage.decimated.size()) dacHandOut(stage, stage.stepsDone / dacOversampling, out);
}

// A port write at emulated time `ns`. It runs for every byte: kept inline,
// with the rare work out of line.
[[gnu::always_inline]] inline void takeWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value,
                                             std::vector<int16_t>& out) {
    DacStage& stage = *dac.stage;
    const uint64_t tick = ticksOf(dac, ns);
    // Inside a sound nothing is due before most writes: no release, no chunk
    // to filter, nothing to hand out.
    const bool nothingDue = !stage.quiet && !stage.released && stage.releaseTick >= tick &&
                            tick / dacTicksPerStep - stage.stepsDone < dacChunk &&
                            stage.decimatedRead == stage.decimated.size();
    if (!nothingDue) renderUntil(dac, tick, out);
    if (!dacListensAt(port)) return;
    stage.releaseNs = dacReleaseAfterWrite(stage.quiet, stage.lastWriteNs, ns);
    stage.releaseTick = ticksOf(dac, stage.releaseNs);
    if (stage.quiet) {
        dacBeginSound(stage);
    } else if (stage.released) {
        dacFilterUntil(stage, tick); // the DC blocker's rest stays put up to here
    }
    dacMoveInput(stage, signalOf(value), tick);
    stage.level = value;
    stage.written = true;
    stage.released = false;
    stage.lastWriteNs = ns;
}

} // namespace

void DacStageRelease::operator()(DacStage* stage) const { delete stage; }

void dacStart(DacOutput& dac, int rate) {
    dac = DacOutput{};
    dac.rate = (rate >= 1000 && rate <= 1000000) ? rate : dacDefaultRate;
    dac.stage.reset(new DacStage);
    dacStageStart(*dac.stage, dac.rate);
}

void dacRenderUntil(DacOutput& dac, uint64_t ns, std::vector<int16_t>& out) { renderUntil(dac, ticksOf(dac, ns), out); }

void dacWrite(DacOutput& dac, uint64_t ns, uint16_t port, uint8_t value, std::vector<int16_t>& out) {
    takeWrite(dac, ns, port, value, out);
}

void dacWriteAll(DacOutput& dac, const PortWriteRecord* writes, size_t count, std::vector<int16_t>& out) {
    for (size_t i = 0; i < count; ++i) takeWrite(dac, writes[i].timeNs, writes[i].port, writes[i].value, out);
}

uint64_t dacSettledNs(const DacOutput& dac) {
    return dac.stage && dac.stage->written ? dac.stage->releaseNs + dacRingOutNs : 0;
}

void dacRestart(DacOutput& dac, uint64_t originNs) {
    DacStage& stage = *dac.stage;
    if (!stage.quiet) {
        std::vector<int16_t> dropped;
        stage.released = true;
        dacEndSound(stage, dropped);
    }
    dac.originNs = originNs;
    stage.samplesDone = 0;
    stage.stepsDone = 0;
    stage.releaseTick = ticksOf(dac, stage.releaseNs);
    if (stage.written && stage.releaseNs <= originNs) stage.released = true;
}
