// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl+R must start recording within 50 ms of the key: the time from the
// main loop taking the key to the capture device's start, through the
// command's own path (the screen saved, the command run), with the runner's
// --record device (an audio file, seeked to its start). The recording is
// stopped at once by a waiting key, so each iteration is one start.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <sndfile.h>
#include <vector>

#include "host/backends/headless/headless.h"
#include "host/backends/headless/recordfile.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/play/record.h"
#include "program/screen/widgets.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point started;
const HeadlessCapture* file = nullptr;

bool noteStart(int16_t tuning) {
    started = Clock::now();
    return file->start(tuning);
}
int32_t take(uint8_t* buffer, int32_t capacity, uint64_t elapsedNs) { return file->take(buffer, capacity, elapsedNs); }
int32_t stop(uint8_t* buffer, int32_t capacity, uint64_t elapsedNs) { return file->stop(buffer, capacity, elapsedNs); }
const HeadlessCapture timed{noteStart, take, stop};

std::vector<uint8_t> slotBuffers[3] = {std::vector<uint8_t>(slotBufferSize), std::vector<uint8_t>(slotBufferSize),
                                       std::vector<uint8_t>(slotBufferSize)};
std::vector<uint8_t> screen;

// A second of a tone at 44.1 kHz, as a user's file would be.
bool writeSound(const std::string& path) {
    SF_INFO info{};
    info.samplerate = 44'100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* sound = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sound) return false;
    std::vector<float> s(44'100);
    for (size_t i = 0; i < s.size(); ++i) s[i] = float(0.5 * std::sin(double(i) * 0.06));
    sf_writef_float(sound, s.data(), sf_count_t(s.size()));
    return sf_close(sound) == 0;
}

void keyToCaptureStart(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() / "zummarix-record-bench.wav").string();
    std::string why;
    if (!writeSound(path) || !openRecordFile(path, why)) {
        state.SkipWithError("no sound file to record from");
        return;
    }
    file = recordFileCapture();
    initGraph(adapterCga, cgaHighMode);
    drawMainScreen();
    screen.resize(imageSize(0, 0, 639, 199));
    editor.screenCopy = screen.data();
    for (int s = 0; s < 3; ++s) editor.slots[s].buffer = slotBuffers[s].data();
    editor.currentSlot = 1;
    headlessReset();
    headlessSetCapture(&timed);
    for (auto _ : state) {
        clearUndoHistory();
        headlessQueueKey(keyRecord);
        headlessQueueKey('x'); // waiting already: the recording stops at its first look
        const Clock::time_point key = Clock::now();
        editor.lastKey = readKey();
        getImage(0, 0, 639, 199, editor.screenCopy); // the main loop's copy, right after the key
        recordSound();
        state.SetIterationTime(std::chrono::duration<double>(started - key).count());
    }
    editor.screenCopy = nullptr;
    std::filesystem::remove(path);
}
BENCHMARK(keyToCaptureStart)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
