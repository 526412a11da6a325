// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of program/dos/capture.h: the microphone through
// getUserMedia, asked for at the first recording (page.js, Module.zx.capture);
// its frames at the page's audio rate made into the editor's bytes by the
// import's code (host/soundbytes/capturebytes.h), as in the window. While
// the browser asks for permission the takes give 0; a refusal gives -1, and
// the page says why.
#include "program/dos/capture.h"
#include "host/backends/web/page.h"
#include "host/soundbytes/capturebytes.h"
#include <emscripten.h>
#include <vector>

EM_JS(void, jsCaptureStart, (), { Module.zx.capture.start(); });
EM_JS(int, jsCaptureState, (), { return Module.zx.capture.state(); });
EM_JS(double, jsCaptureRate, (), { return Module.zx.capture.rate(); });
EM_JS(int, jsCaptureTake, (float* frames, int most), { return Module.zx.capture.take(frames, most); });
EM_JS(void, jsCaptureStop, (), { Module.zx.capture.stop(); });

namespace {

enum : int { refused = -1, asking = 0, running = 1 };

bool recordingOn = false;
bool begun = false; // the rate is known and `recording` begun
int16_t recordingTuning = 0;
CaptureBytes recording;
std::vector<float> block(4096);

constexpr double marginTimeoutMs = 1000;

// False once the device is refused or gone.
bool moveArrived() {
    const int state = jsCaptureState();
    if (state == refused) return false;
    if (state != running) return true;
    if (!begun) {
        recording.begin(jsCaptureRate(), recordingTuning);
        begun = true;
    }
    for (int got; (got = jsCaptureTake(block.data(), int(block.size()))) > 0;) recording.append(block.data(), got, 1);
    return true;
}

} // namespace

bool startCapture(int16_t tuning) {
    jsCaptureStart();
    if (jsCaptureState() == refused) return false; // no microphone in this browser: said in the page
    recordingOn = true;
    begun = false;
    recordingTuning = tuning;
    return true;
}

int32_t takeCapture(uint8_t* buffer, int32_t capacity) {
    if (!recordingOn || !moveArrived()) return -1;
    if (!begun) return 0;
    return recording.take(buffer, capacity);
}

int32_t stopCapture(uint8_t* buffer, int32_t capacity) {
    if (!recordingOn) return 0;
    recordingOn = false;
    if (!moveArrived() || !begun) {
        jsCaptureStop();
        return 0;
    }
    const int64_t kept = recording.frames();
    const double end = pageNowMs() + marginTimeoutMs;
    while (recording.frames() < recording.framesToFinish(kept) && pageNowMs() < end && moveArrived()) pageSleep(10);
    jsCaptureStop();
    return recording.finishInto(kept, buffer, capacity);
}
