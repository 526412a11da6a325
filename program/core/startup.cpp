// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/core/startup.h"
#include "program/core/settings.h"
#include "program/files/soundfile.h"
#include "program/intro/title.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/dos/graphics.h"
#include "program/dos/hosterror.h"
#include "program/dos/hostfile.h"
#include "program/dos/memory.h"
#include "program/screen/widgets.h"
#include <cstdio>
#include <cstring>

// ---- Choosing the graphics mode ---------------------------------------------

GraphicsChoice graphicsModeFor(int adapterClass) {
    switch (adapterClass) {
    case adapterCga:
    case adapterMcga:
    case adapterEga:
    case adapterEga64:
    case adapterEgaMono:
    case adapterIbm8514:
    case adapterVga: return {adapterCga, cgaHighMode};
    case adapterHercules: return {adapterHercules, herculesMode};
    default:
        // Detection gives no mode of its own; the library opens an unknown
        // driver as 640x200, so the program draws as everywhere else
        // (docs/FAITHFUL.md, "An adapter class the table does not map").
        return {adapterClass, 0};
    }
}

// ---- Command-line loading -----------------------------------------------------

// A slot that stays empty, as it did, and one line on standard error that
// says why; the screen shows nothing of it (docs/FAITHFUL.md, "A command-line
// file that cannot be loaded is named").
void loadCommandLine(int argc, char** argv) {
    int count = argc - 1;
    if (count > 3) {
        std::fprintf(stderr, "zummarix: %d sound files named, at most 3 can be loaded: none is loaded\n", count);
        return;
    }
    for (int k = 1; k <= count; ++k) {
        SampleSlot& slot = editor.slots[k - 1];
        // The name in the program's code page; it still opens, and saves to,
        // the very file the host named.
        std::string name = nameFromHost(argv[k]);
        if (!readSoundFile(slot, name.c_str())) {
            std::fprintf(stderr, "zummarix: %s: cannot be loaded: %s\n", argv[k],
                         hostErrorText(lastHostFileError()).c_str());
            continue;
        }
        slot.name = name;
        slot.loaded = 1;
        slot.redraw = 1;
    }
}

// ---- Start-up ------------------------------------------------------------------

namespace {

// A block for a screen rectangle's image; nullptr when memory ran out.
uint8_t* allocImage(int left, int top, int right, int bottom) {
    return allocBlock(imageSize(left, top, right, bottom));
}

void releaseEverything() {
    for (SampleSlot& slot : editor.slots) {
        releaseBlock(slot.buffer);
        slot.buffer = nullptr;
    }
    uint8_t** images[] = {&editor.fieldAreaImage, &editor.menuAreaImage, &editor.horizontalMarker,
                          &editor.verticalMarker, &editor.knobImage,     &editor.screenCopy};
    for (uint8_t** image : images) {
        releaseBlock(*image);
        *image = nullptr;
    }
}

// The original had no answer to a failed allocation; ours is a clean stop.
bool outOfMemory() {
    releaseEverything();
    closeGraph();
    std::fputs("zummarix: not enough memory\n", stderr);
    return false;
}

} // namespace

bool startUp(int argc, char** argv) {
    editor.sampleDirectory.clear();
    editor.fastDraw = 1;
    clearUndoHistory();
    for (SampleSlot& slot : editor.slots) slot.name = "            ";

    GraphicsChoice choice = graphicsModeFor(detectGraphics());
    registerBuiltinDrivers();
    initGraph(choice.driver, choice.mode);

    showTitleScreen();

    editor.currentSlot = 1;
    editor.lastKey = 0;
    for (SampleSlot& slot : editor.slots) slot.loaded = slot.redraw = 0;

    // Silence, not zero: bytes a command makes part of a sound without writing
    // them (Echo's gap, Mix of two empty slots) then sound and draw as silence
    // (docs/FAITHFUL.md, "A fresh sample buffer holds silence, 127").
    for (SampleSlot& slot : editor.slots) {
        if (!(slot.buffer = allocBlock(slotBufferSize))) return outOfMemory();
        std::memset(slot.buffer, silenceByte, slotBufferSize);
    }

    if (!(editor.fieldAreaImage = allocImage(414, 187, 588, 195))) return outOfMemory();
    for (SampleSlot& slot : editor.slots) slot.length = 0;
    if (!(editor.menuAreaImage = allocImage(360, 180, 600, 198))) return outOfMemory();

    // The title's outer frame is still on the screen: both markers come out
    // as solid lines of colour 1, which the edit view relies on.
    if (!(editor.horizontalMarker = allocImage(0, 0, 619, 0))) return outOfMemory();
    getImage(0, 0, 619, 0, editor.horizontalMarker);
    if (!(editor.verticalMarker = allocImage(0, 0, 0, 155))) return outOfMemory();
    getImage(0, 0, 0, 155, editor.verticalMarker);

    loadCommandLine(argc, argv);

    clearDevice();
    drawMainScreen();

    // Keep the knob as drawn, then lift it off the screen until the settings
    // say where it belongs.
    if (!(editor.knobImage = allocImage(455, 114, 476, 120))) return outOfMemory();
    getImage(455, 114, 476, 120, editor.knobImage);
    putImage(455, 114, editor.knobImage, xorPut);

    editor.tuning = defaultTuning;
    editor.outputPort = defaultOutputPort;
    readSettings();

    editor.knobX = static_cast<int16_t>(editor.tuning / 2 + 423);
    std::snprintf(editor.tuningText, sizeof editor.tuningText, "%d", editor.tuning);
    setColor(1);
    outTextXY(591, 114, editor.tuningText);
    putImage(editor.knobX, 114, editor.knobImage, xorPut);

    if (!(editor.screenCopy = allocImage(0, 0, 639, 199))) return outOfMemory();
    return true;
}
