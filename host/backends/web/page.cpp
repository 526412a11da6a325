// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/backends/web/page.h"
#include "program/dos/graphics.h"
#include <emscripten.h>

// The page's script sets up Module.zx (page.js) before the program starts.

EM_JS(double, jsNow, (), { return performance.now(); });
EM_JS(int, jsAdapter, (), { return Module.zx.adapter(); });
EM_JS(void, jsScreenOpened, (int width, int height), { Module.zx.screen.open(width, height); });
EM_JS(void, jsScreenClosed, (), { Module.zx.screen.close(); });
// The pixels arrive as an address in the program's memory, not as an array. WebAssembly hands a
// 32-bit integer to script as signed, so version 0x80000000 would arrive as -2147483648; the
// unsigned shift by 0 makes it 2147483648 again.
EM_JS(void, jsOfferFrame, (const uint8_t* pixels, int width, int height, uint32_t version),
      { Module.zx.screen.offer(pixels, width, height, version >>> 0); });
EM_ASYNC_JS(void, jsSleep, (double ms), { await Module.zx.sleep(ms); });
EM_ASYNC_JS(void, jsYield, (), { await Module.zx.yieldBriefly(); });
EM_ASYNC_JS(void, jsAwaitKey, (double timeoutMs), { await Module.zx.keys.await(timeoutMs); });
EM_JS(void, jsTextEntry, (int reading), { Module.zx.keys.textEntry(!!reading); });
EM_ASYNC_JS(void, jsOpenFiles, (), { await Module.zx.files.open(); });
EM_ASYNC_JS(void, jsProgramEnded, (int status), { await Module.zx.programEnded(status); });
EM_JS(int, jsAudioRate, (), { return Module.zx.audio.rate(); });
EM_JS(int, jsAudioRendersWrites, (), { return Module.zx.audio.rendersWrites() ? 1 : 0; });
// The count is in records, but the script is given a length in bytes: 3 records of 8 bytes each
// would be passed on as 24.
EM_JS(void, jsAudioWrites, (const PortWriteRecord* writes, int count, int bytesEach, int endsSound),
      { Module.zx.audio.writes(writes, count * bytesEach, !!endsSound); });
EM_JS(void, jsAudioSoundEnds, (double soundMs), { Module.zx.audio.soundEnds(soundMs); });
EM_JS(int, jsAudioPlaying, (), { return Module.zx.audio.playing() ? 1 : 0; });
EM_JS(void, jsAudioPush, (const int16_t* samples, int count), { Module.zx.audio.push(samples, count); });
EM_JS(double, jsAudioAheadMs, (), { return Module.zx.audio.aheadMs(); });
EM_JS(void, jsAudioIdle, (), { Module.zx.audio.idle(); });

namespace {
// Shared by pageSleep, pageYield and pageAwaitKey. Outside graphics nothing is offered, so those
// calls then only wait.
void offerFrame() {
    if (graphicsOpen()) jsOfferFrame(framebuffer(), screenWidth(), screenHeight(), framebufferVersion());
}
} // namespace

double pageNowMs() { return jsNow(); }
int pageAdapter() { return jsAdapter(); }
void pageScreenOpened(int width, int height) { jsScreenOpened(width, height); }
void pageScreenClosed() { jsScreenClosed(); }

void pageSleep(double ms) {
    // The offer has to come before the wait: the page can draw only while the program is
    // suspended, so a frame offered afterwards would not show until the next yield.
    offerFrame();
    jsSleep(ms);
}

void pageYield() {
    offerFrame();
    jsYield();
}

// A negative timeout goes through unchanged and means no time limit.
void pageAwaitKey(double timeoutMs) {
    offerFrame();
    jsAwaitKey(timeoutMs);
}

void pageTextEntry(bool reading) { jsTextEntry(reading ? 1 : 0); }
// Unlike the three waits above, this suspends the program without offering a frame.
void pageOpenFiles() { jsOpenFiles(); }
void pageProgramEnded(int status) { jsProgramEnded(status); }

int pageAudioRate() { return jsAudioRate(); }
bool pageAudioRendersWrites() { return jsAudioRendersWrites() != 0; }
void pageAudioWrites(const PortWriteRecord* writes, int count, bool endsSound) {
    // The record's size comes from the compiler, so a change to PortWriteRecord's layout keeps the
    // byte length right, though the script must still read the same fields.
    jsAudioWrites(writes, count, int(sizeof(PortWriteRecord)), endsSound ? 1 : 0);
}
void pageAudioSoundEnds(double soundMs) { jsAudioSoundEnds(soundMs); }
bool pageAudioPlaying() { return jsAudioPlaying() != 0; }
// Here the count stays in samples, not bytes: 100 samples take up 200 bytes.
void pageAudioPush(const int16_t* samples, int count) { jsAudioPush(samples, count); }
double pageAudioAheadMs() { return jsAudioAheadMs(); }
void pageAudioIdle() { jsAudioIdle(); }
