// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/files/filemenu.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "program/files/fieldeditor.h"
#include "program/files/soundfile.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "program/dos/keyboard.h"
#include "program/dos/language.h"
#include "program/screen/waveform.h"
#include "program/screen/widgets.h"

// ---- The File menu's own texts ----------------------------------------------

constexpr int16_t maxNameChars = 12; // a typed file name
constexpr int16_t maxPortChars = 3;  // hex digits of a typed port

static std::string fileNameField; // Load's and Save's name, Output port's digits
static std::string pathText;      // sampleDirectory and the name, joined as they are

// The name a file is opened under: the directory glued to the name, no
// separator added. A typed name is at most 12 characters; only a slot's
// longer name from the command line makes pathText longer than 20 + 12.
static void buildPathText(const std::string& name) {
    pathText.assign(editor.sampleDirectory, 0, maxDirectoryChars);
    pathText.append(name);
}

static void restoreMenuArea() {
    if (editor.menuAreaImage) putImage(360, 180, editor.menuAreaImage, copyPut);
}

// ---- Messages in the status line ---------------------------------------------

// Load's own message, and Save's in the same voice and the same place: the
// bar cleared, the text centred on it, one raw key (docs/FAITHFUL.md, "A
// failed Save says so").
constexpr auto notFoundText = dos("Nem talalom a file-t !");        // text: status line, Load's message
constexpr auto notWrittenText = dos("Nem tudom kiirni a file-t !"); // text: status line, Save's message

constexpr int16_t messageColumn(std::size_t characters) { return static_cast<int16_t>(478 - 4 * characters); }
static_assert(messageColumn(notFoundText.size()) == 390, "Load's message stands where it always stood");
static_assert(messageColumn(notWrittenText.size()) >= 366, "within the bar");

// Centred on the bar by the length shown, in any language.
static void showMessage(const char* text) {
    clearRect(366, 185, 590, 196);
    outTextXY(messageColumn(std::strlen(text)), 187, text);
    readRawKey();
}

// ---- Opening the submenu -----------------------------------------------------

static void drawFileMenu() {
    clearRect(331, 124, 624, 181);
    if (editor.menuAreaImage) getImage(360, 180, 600, 198, editor.menuAreaImage);
    setColor(1);
    outTextXY(340, 128, shown(dos("1. Toltes")));  // text: File menu, entry of key 1
    outTextXY(340, 138, shown(dos("2. Mentes")));  // text: File menu, entry of key 2
    outTextXY(340, 148, shown(dos("3. Outport"))); // text: File menu, entry of key 3
    outTextXY(340, 158, shown(dos("4. Utvonal"))); // text: File menu, entry of key 4
    outTextXY(340, 168, shown(dos("0. Vissza")));  // text: File menu, entry of key 0
    line(440, 128, 435, 133);
    line(435, 133, 435, 147);
    line(435, 147, 430, 152);
    line(425, 152, 430, 152);
    line(430, 152, 435, 157);
    line(435, 157, 435, 171);
    line(435, 171, 440, 176);
    outTextXY(450, 128, shown(dos("Covox :")));        // text: File menu, the ports of the first card
    outTextXY(458, 138, dos("378, 278").c_str());      // text: none, port addresses
    outTextXY(450, 158, shown(dos("SoundBlaster :"))); // text: File menu, the ports of the second card
    outTextXY(458, 168, dos("220, 240").c_str());      // text: none, port addresses
}

// ---- The four commands -------------------------------------------------------

static void loadSound() {
    // text: status line, label of Load's and Save's name field (room 10)
    editField(fileNameField, maxNameChars, printableKeys, shown(dos("File-név:")), 374, 454, 580);
    setColor(1);
    buildPathText(fileNameField);
    SampleSlot& slot = currentSlotRecord();
    beginSlotChange(editor.currentSlot);
    // A missing file, a directory or an unreadable one: the same message, and
    // the slot keeps what it held.
    if (!readSoundFile(slot, pathText.c_str())) {
        cancelSlotChange();
        showMessage(shown(notFoundText));
        restoreMenuArea();
        return;
    }
    slot.name = fileNameField;
    drawSlotPanel(editor.currentSlot);
    slot.loaded = 1;
    endSlotChange();
    slot.redraw = 1;
    restoreMenuArea();
}

static void saveSound() {
    SampleSlot& slot = currentSlotRecord();
    // A name from the command line can be longer than the field: it opens cut
    // to what the field can hold, and while it is left as it opened it still
    // stands for the whole name, so Save writes the file that was loaded.
    fileNameField.assign(slot.name, 0, maxNameChars);
    const bool cut = fileNameField.size() < slot.name.size();
    const std::string opened = fileNameField;
    // text: status line, label of Load's and Save's name field (room 10)
    editField(fileNameField, maxNameChars, printableKeys, shown(dos("File-név:")), 374, 454, 588);
    setColor(1);
    if (!cut || fileNameField != opened) slot.name = fileNameField;
    buildPathText(slot.name);
    // A file longer than a slot loaded only its first 65,535 bytes; written
    // back, they would cut it. Only "i" lets that happen (docs/FAITHFUL.md,
    // "Save asks before it cuts a file longer than a slot").
    if (saveWouldCut(slot, pathText.c_str()) && askYesNo(Question::cutEnd) == 0) {
        restoreMenuArea();
        return;
    }
    // The old file, if any, stays whole (program/dos/hostfile.h says how), and so
    // does the slot; the user is told before anything else happens.
    if (!writeSoundFile(slot, pathText.c_str())) showMessage(shown(notWrittenText));
    restoreMenuArea();
}

static void setOutputPort() {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%x", static_cast<unsigned>(editor.outputPort));
    fileNameField = digits;
    // text: status line, label of the port field (room 10)
    editField(fileNameField, maxPortChars, hexDigitKeys, shown(dos("Outport :")), 382, 462, 580);
    setColor(1);
    // An emptied field keeps the port there was: playback needs an address.
    if (!fileNameField.empty()) editor.outputPort = parseHex(fileNameField);
    restoreMenuArea();
}

static void setSampleDirectory() {
    // text: status line, label of the folder field (room 5)
    editField(editor.sampleDirectory, maxDirectoryChars, printableKeys, shown(dos("Ut :")), 374, 414, 588);
    setColor(1);
    restoreMenuArea();
}

// ---- The submenu loop --------------------------------------------------------

void runFileMenu() {
    drawFileMenu();
    for (;;) {
        fileNameField.clear();
        int16_t key = readKey();
        if (key == '1') loadSound();
        else if (key == '2') {
            if (currentSlotRecord().loaded) saveSound();
        } else if (key == '3') setOutputPort();
        else if (key == '4') setSampleDirectory();
        if (key == '0') return;
    }
}
