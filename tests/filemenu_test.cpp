// SPDX-License-Identifier: GPL-2.0-or-later
// The File submenu, its field editor and the sound-file rule, run in process
// on the headless key queue, with files in a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <sys/xattr.h>

#include "program/core/settings.h"
#include "program/core/startup.h"
#include "program/files/fieldeditor.h"
#include "program/files/filemenu.h"
#include "program/files/soundfile.h"
#include "runner_test_support.h"
#include "program/model/state.h"
#include "program/dos/dostext.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/hostfile.h"
#include "host/files/hostfile_testing.h"
#include "program/dos/memory.h"

namespace fs = std::filesystem;

namespace {

// ---- Screen helpers -----------------------------------------------------------

// Does the screen show `text` in `ink` at (x,y), on cells of the other colour?
// The expected picture is the font's own, drawn for the comparison and then
// taken away again.
::testing::AssertionResult showsText(int x, int y, const char* text, int ink) {
    // The font's cells are eight pixels wide, so a text of n characters covers 8n columns. Capture
    // reads them row by row, which puts pixel (column, row) of the text at index row * width +
    // column; the failure picture below relies on that.
    int width = 8 * int(std::string(text).size());
    auto capture = [&] {
        std::vector<int> pixels;
        for (int row = y; row < y + 8; ++row)
            for (int column = x; column < x + width; ++column) pixels.push_back(getPixel(column, row));
        return pixels;
    };
    // The screen has to be read before the comparison text is drawn over the same place; taken
    // later, both pictures would be the font's own and the check could not fail.
    std::vector<int> actual = capture();
    // The whole 640 by 200 screen is kept, not just the text's cells, and copied back with copyPut
    // afterwards. Together with the restored colour this lets a test call the check many times in
    // a row, and go on running the menu, without the check itself changing what is seen.
    std::vector<uint8_t> saved(imageSize(0, 0, 639, 199));
    getImage(0, 0, 639, 199, saved.data());
    int colourBefore = getColor();
    // 1 - ink gives the other of the two colours, so ink must be 0 or 1. The cells are first
    // filled with that colour because a text counts as shown only when its background is right
    // too: ink 0 asks for black letters on a lit bar.
    setColor(1 - ink);
    for (int row = y; row < y + 8; ++row) line(x, row, x + width - 1, row);
    setColor(ink);
    outTextXY(x, y, text);
    std::vector<int> expected = capture();
    putImage(0, 0, saved.data(), copyPut);
    setColor(colourBefore);
    if (actual == expected) return ::testing::AssertionSuccess();
    std::string picture;
    for (int row = 0; row < 8; ++row) {
        picture += "\n  ";
        for (int column = 0; column < width; ++column) picture += actual[size_t(row * width + column)] ? '#' : '.';
        picture += "   ";
        for (int column = 0; column < width; ++column) picture += expected[size_t(row * width + column)] ? '#' : '.';
    }
    return ::testing::AssertionFailure() << "\"" << text << "\" not at (" << x << "," << y << "): seen / wanted"
                                         << picture;
}

// Every pixel of the rectangle, row by row.
std::vector<int> pixelsOf(int x1, int y1, int x2, int y2) {
    // Both corners are included: (360,182) to (600,198) gives 241 columns times 17 rows, 4097
    // values. Two results compare equal only if they come from the same rectangle or from one of
    // the same size.
    std::vector<int> pixels;
    for (int y = y1; y <= y2; ++y)
        for (int x = x1; x <= x2; ++x) pixels.push_back(getPixel(x, y));
    return pixels;
}

// The part of the File menu's saved status area that the menu's opening does
// not clear (rows 180 and 181 are cleared before the image is taken).
std::vector<int> statusLine() { return pixelsOf(360, 182, 600, 198); }

// A screen no routine would draw, so anything a command leaves is visible.
void fillWithPattern() {
    // Stripes three pixels wide that change colour from row to row: on row 0 columns 0 to 2 are 0
    // and columns 3 to 5 are 1, on row 1 the other way round. The opening test repeats this
    // formula to find pixels that were not touched, so the two must be changed together.
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) putPixel(x, y, (x / 3 + y) % 2);
}

void queue(const std::string& keys) { headlessQueueText(keys); }
void queueBytes(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes) headlessQueueKey(b);
}

// Repeatable noise from a linear congruential generator: the same count and seed give the same
// bytes in each run. The unsigned arithmetic wraps at 32 bits by definition, and the byte is taken
// from bits 16 to 23 because the lowest bits of such a generator repeat after very few steps.
std::string bytesOf(size_t count, uint32_t seed) {
    std::string bytes(count, '\0');
    for (auto& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = char(seed >> 16);
    }
    return bytes;
}

// ---- Fixture: the editor's state as start-up leaves it ------------------------

class FileMenuTest : public ::testing::Test {
  protected:
    // The scratch folder of this process, with the process id in its name so that test programs
    // running side by side do not share it. SetUp empties it for each test and TearDown removes
    // it.
    fs::path dir;

    void SetUp() override {
        headlessReset();
        initGraph(adapterCga, cgaHighMode);
        clearDevice();
        setColor(1);
        editor = EditorState{};
        for (auto& slot : editor.slots) slot.buffer = allocBlock(slotBufferSize);
        editor.fieldAreaImage = allocBlock(imageSize(414, 187, 588, 195));
        editor.menuAreaImage = allocBlock(imageSize(360, 180, 600, 198));
        // Short enough to be a sampleDirectory (at most 20 characters).
        // Its own (mkdtemp): an old folder of that name may be another user's.
        std::string made = "/tmp/zxfXXXXXX";
        ASSERT_NE(mkdtemp(made.data()), nullptr);
        ASSERT_EQ(chmod(made.c_str(), 0755), 0); // for the tests whose child becomes nobody
        dir = made;
        editor.sampleDirectory = dir.string() + "/";
        ASSERT_LE(editor.sampleDirectory.size(), 20u);
    }

    // The blocks are released while the editor still holds their pointers; resetting the state
    // first would leak them. The key queue is emptied as well, so a test that stopped early leaves
    // no keys to the next one.
    void TearDown() override {
        for (auto& slot : editor.slots) releaseBlock(slot.buffer);
        releaseBlock(editor.fieldAreaImage);
        releaseBlock(editor.menuAreaImage);
        editor = EditorState{};
        headlessReset();
        fs::remove_all(dir);
    }

    // The current slot holding `bytes` as a loaded sound.
    void holdSound(const std::string& name, const std::string& bytes) {
        SampleSlot& slot = currentSlotRecord();
        std::copy(bytes.begin(), bytes.end(), slot.buffer);
        // A slot's length is one less than the number of bytes it holds: ten bytes give length 9.
        // Save writes length + 1 bytes, so it gives back exactly the bytes put in here. The bytes
        // must fit into slotBufferSize, as the copy above does not look at the size.
        slot.length = int32_t(bytes.size()) - 1;
        slot.name = name;
        slot.loaded = 1;
    }

    // Returns length + 1 bytes, the same stretch Save writes. After a Load of a short file that
    // includes the 255 behind the sound, which is why those tests expect "\xff" at the end, while
    // a sound from holdSound comes back as it was given.
    std::string slotSound() {
        const SampleSlot& slot = currentSlotRecord();
        return std::string(reinterpret_cast<const char*>(slot.buffer), size_t(slot.length) + 1);
    }

    // Sorted, because a directory iterator promises no order. Folders are listed along with files,
    // so comparing with a list of one name also shows that no side file or new folder stayed
    // behind.
    std::vector<std::string> filesInDir() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---- The field editor -----------------------------------------------------------

using FieldEditor = FileMenuTest;

// One run of the field: the text it opens with, the limit and key rule it gets, the bytes typed
// and the text it must end with. An extended key is written as its two raw bytes, a 0 and then the
// scan code, since that is how the editor reads it.
struct FieldCase {
    const char* what;
    std::string opening;
    int16_t maxChars;
    uint8_t rule;
    std::vector<uint8_t> keys; // raw bytes; Enter follows
    std::string result;
};

// The limit only stops typing and does not cut the opening text. With limit 3 and "1000",
// Backspace leaves "100", still full, so 5 is refused; a second Backspace leaves "10" and the next
// 5 makes "105". For an extended key the rule refuses the 0 and judges the scan code as a
// character: 0x4B is K, taken as printable but not as a hex digit, while 0x41 is A and passes
// both.
TEST_F(FieldEditor, TakesTheKeysItsRuleAcceptsUntilEnter) {
    const FieldCase cases[] = {
        {"Enter at once keeps the text", "keep.raw", 12, printableKeys, {}, "keep.raw"},
        {"a full field ignores more",
         "",
         12,
         printableKeys,
         {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n'},
         "abcdefghijkl"},
        {"Backspace removes the last character", "abc", 12, printableKeys, {8}, "ab"},
        {"Backspace in an empty field does nothing", "", 12, printableKeys, {8, 8, 'x'}, "x"},
        {"Backspace works in a full field", "abcdefghijkl", 12, printableKeys, {8, 'x', 'y'}, "abcdefghijkx"},
        {"the ends of the range are taken", "", 12, printableKeys, {'!', 'z', '0', 'Z', '.'}, "!z0Z."},
        {"space, { | } ~, DEL, Esc, Tab, Ctrl+Enter and codes above 127 are not",
         "",
         12,
         printableKeys,
         {' ', '{', '|', '}', '~', 0x7F, 27, 9, 10, 0x80, 0x82, 0xA0, 0xFF, 32},
         ""},
        {"Left types K, Up H, Down P", "", 12, printableKeys, {0, 0x4B, 0, 0x48, 0, 0x50}, "KHP"},
        {"a directory field holds 20",
         "",
         20,
         printableKeys,
         {'/', 'h', 'o', 'm', 'e', '/', 'u', 's', 'e', 'r', '/', 's', 'o', 'u', 'n', 'd', 's', '/', 'o', 'l', 'd', 'x'},
         "/home/user/sounds/ol"},
        {"hex digits, letters stored in upper case", "", 3, hexDigitKeys, {'2', 'a', '0'}, "2A0"},
        {"hex takes no other letter, nor Left (K)", "", 3, hexDigitKeys, {'g', 'G', 'x', ' ', 0, 0x4B, 'F'}, "F"},
        {"F7 types A in the port field", "37", 3, hexDigitKeys, {0, 0x41}, "37A"},
        {"the opening lower case stays lower", "2a", 3, hexDigitKeys, {'b'}, "2aB"},
        {"a four-digit port takes no digit", "1000", 3, hexDigitKeys, {'5'}, "1000"},
        {"nor after one removal, only after two", "1000", 3, hexDigitKeys, {8, '5', 8, '5'}, "105"},
    };
    for (const auto& c : cases) {
        std::string text = c.opening;
        queueBytes(c.keys);
        headlessQueueKey(13);
        // The prompt and the columns are the same for each case because only the resulting text is
        // looked at; where things are drawn is checked in the tests that follow.
        editField(text, c.maxChars, c.rule, "Ut :", 374, 414, 588);
        EXPECT_EQ(text, c.result) << c.what;
        EXPECT_EQ(headlessKeysLeft(), 0u) << c.what << ": Enter must end the field";
        // A case that ended too early would leave keys behind, and they would be typed into the
        // next case's field and fail it as well.
        headlessReset();
    }
}

// The mark "<" stands right behind the text when the field opens and one
// cell further right from the first key on; the old mark is wiped.
TEST_F(FieldEditor, DrawsBarPromptTextAndTheCursorMarkInTheirPlaces) {
    // With no key queued the editor throws as soon as it wants one, which freezes the screen with
    // the field still open. The tests use this to look at a field or message that would be gone
    // after Enter.
    std::string text = "ab";
    EXPECT_THROW(editField(text, 12, printableKeys, dos("File-név:").c_str(), 374, 454, 580), HeadlessOutOfKeys);
    EXPECT_TRUE(showsText(374, 187, dos("File-név:").c_str(), 0));
    EXPECT_TRUE(showsText(454, 187, "ab<", 0));
    // The points pin the bar to columns 366 to 590 and rows 185 to 196: its corners are lit and
    // the pixels just outside are dark. The dark frame lies inside, on columns 368 and 588 and
    // rows 186 and 196, which leaves two lit columns on either side.
    for (auto [x, y] : {std::pair{366, 185}, {590, 185}, {366, 196}, {590, 196}, {367, 190}, {589, 190}})
        EXPECT_EQ(getPixel(x, y), 1) << "bar at " << x << "," << y;
    for (auto [x, y] : {std::pair{365, 190}, {591, 190}, {400, 184}, {400, 197}})
        EXPECT_EQ(getPixel(x, y), 0) << "outside the bar at " << x << "," << y;
    for (auto [x, y] : {std::pair{368, 186}, {588, 196}, {368, 196}, {588, 186}, {480, 186}, {480, 196}})
        EXPECT_EQ(getPixel(x, y), 0) << "frame at " << x << "," << y;

    // The text is still "ab" after the first call. Typing c makes "abc", which covers columns 454
    // to 477; a mark right behind it would stand at 478, but it is expected at 486, with an empty
    // cell at 478 where an old mark could have stayed.
    headlessReset();
    queue("c");
    EXPECT_THROW(editField(text, 12, printableKeys, dos("File-név:").c_str(), 374, 454, 580), HeadlessOutOfKeys);
    EXPECT_TRUE(showsText(454, 187, "abc", 0));
    EXPECT_TRUE(showsText(478, 187, " <", 0)) << "mark one cell further right, nothing left behind";
}

// Whether the edge survives depends only on the right end of the saved area: one that ends at 580
// leaves column 588 alone, one that ends at 588 covers it. Rows 186 and 196 lie above and below
// the area's rows 187 to 195, so the frame's corners stay dark in both cases.
TEST_F(FieldEditor, SavedAreaReachingColumn588TakesTheFramesRightEdgeAway) {
    struct {
        int16_t areaRight;
        int16_t textX;
        int edgeAfterKey;
    } cases[] = {
        {580, 454, 0},
        {580, 462, 0}, // Load, Output port: the frame stays whole
        {588, 454, 1},
        {588, 414, 1}, // Save, Directory: rows 187 to 195 of column 588 turn white
    };
    for (auto c : cases) {
        clearDevice();
        headlessReset();
        std::string text = "1";
        EXPECT_THROW(editField(text, 3, printableKeys, "P", 374, c.textX, c.areaRight), HeadlessOutOfKeys);
        for (int y = 186; y <= 196; ++y) EXPECT_EQ(getPixel(588, y), 0) << "before a key, row " << y;
        // The rule refuses a space, so the text stays "1". The key still makes the editor redraw
        // the field, and that redraw is what changes the edge.
        headlessQueueKey(' ');
        EXPECT_THROW(editField(text, 3, printableKeys, "P", 374, c.textX, c.areaRight), HeadlessOutOfKeys);
        for (int y = 187; y <= 195; ++y)
            EXPECT_EQ(getPixel(588, y), c.edgeAfterKey) << "area to " << c.areaRight << ", row " << y;
        EXPECT_EQ(getPixel(588, 186), 0);
        EXPECT_EQ(getPixel(588, 196), 0);
        EXPECT_EQ(getPixel(368, 190), 0) << "the left edge is never touched";
    }
}

// Each digit multiplies the value so far by 16: 378 goes 3, then 3 * 16 + 7 = 55, then 55 * 16 + 8
// = 888, which is 0x378. Letters count the same in either case, and ffff is the largest value the
// 16-bit result holds.
TEST(FieldParse, ReadsHexDigitsMostSignificantFirst) {
    struct {
        const char* digits;
        uint16_t value;
    } cases[] = {
        {"378", 0x378}, {"2A0", 0x2A0}, {"2a0", 0x2A0}, {"37", 0x37}, {"F", 0xF}, {"ffff", 0xFFFF}, {"1000", 0x1000},
    };
    for (auto c : cases) EXPECT_EQ(parseHex(c.digits), c.value) << c.digits;
}

// ---- Opening the submenu ----------------------------------------------------------

TEST_F(FileMenuTest, OpensWithItsEntriesBraceAndHintsOnTheClearedMenuArea) {
    // On a blank screen an area that was wrongly cleared, or not cleared at all, would look the
    // same as a right one. The pattern makes the limits of the clearing visible.
    fillWithPattern();
    // Starts at row 182, one below the last row the menu clears, so a clearing that is a single
    // row too tall already changes this picture.
    std::vector<int> outside = pixelsOf(300, 182, 639, 199);
    queue("0");
    runFileMenu();

    const struct {
        int x, y;
        const char* text;
    } texts[] = {
        {340, 128, "1. Toltes"},  {340, 138, "2. Mentes"},      {340, 148, "3. Outport"},
        {340, 158, "4. Utvonal"}, {340, 168, "0. Vissza"},      {450, 128, "Covox :"},
        {458, 138, "378, 278"},   {450, 158, "SoundBlaster :"}, {458, 168, "220, 240"},
    };
    for (auto t : texts) EXPECT_TRUE(showsText(t.x, t.y, t.text, 1));
    // The brace: its ends face the hints, its point the entries.
    for (auto [x, y] : {std::pair{440, 128},
                        {435, 133},
                        {435, 140},
                        {435, 147},
                        {430, 152},
                        {425, 152},
                        {428, 152},
                        {435, 157},
                        {435, 165},
                        {435, 171},
                        {440, 176}})
        EXPECT_EQ(getPixel(x, y), 1) << "brace at " << x << "," << y;
    for (auto [x, y] : {std::pair{424, 152}, {436, 140}, {434, 165}, {441, 128}, {441, 176}})
        EXPECT_EQ(getPixel(x, y), 0) << "beside the brace at " << x << "," << y;
    // Cleared exactly over (331,124)-(624,181).
    for (auto [x, y] : {std::pair{331, 124}, {624, 124}, {331, 181}, {624, 181}, {600, 150}})
        EXPECT_EQ(getPixel(x, y), 0) << "cleared at " << x << "," << y;
    for (auto [x, y] : {std::pair{330, 124}, {625, 125}, {400, 123}})
        EXPECT_EQ(getPixel(x, y), (x / 3 + y) % 2) << "untouched at " << x << "," << y;
    EXPECT_EQ(pixelsOf(300, 182, 639, 199), outside) << "the status line is left as it was";
    // SetUp chose colour 1. A menu that returned with another drawing colour would change what its
    // caller draws next.
    EXPECT_EQ(getColor(), 1);
}

// The 9, the q, the lone Enter and both bytes of the Left key must pass without effect. The 3 with
// Enter opens and closes the port field on "378"; if Load took over that text, it would look for
// "378x.raw", find nothing, and the slot's name and length below would be wrong.
TEST_F(FileMenuTest, IgnoresOtherKeysAndRunsCommandsUntilZero) {
    writeFileBytes(dir / "x.raw", "abc");
    // Output port fills the field with its digits; Load must still start empty.
    queue("9q\r3\r");
    headlessQueueExtended(0x4B);
    queue("1x.raw\r0");
    runFileMenu();
    EXPECT_EQ(currentSlotRecord().name, "x.raw");
    EXPECT_EQ(currentSlotRecord().length, 3);
    EXPECT_EQ(editor.outputPort, 0x378);
    EXPECT_EQ(headlessKeysLeft(), 0u);
}

// ---- Load -------------------------------------------------------------------------

TEST_F(FileMenuTest, LoadReadsTheFileIntoTheCurrentSlotAndDrawsItsPanelAtOnce) {
    // 308 bytes of 15: one per column of the panel on row 100, and the 255
    // added at index 308 leaves the last column empty.
    writeFileBytes(dir / "drum.raw", std::string(308, char(15)));
    // The pattern also fills the panel, so the dark pixel checked at (100,80) proves that Load
    // wiped the panel before it drew the sound.
    fillWithPattern();
    std::vector<int> statusArea = statusLine();
    queue("1drum.raw\r0");
    runFileMenu();

    const SampleSlot& slot = currentSlotRecord();
    EXPECT_EQ(slot.name, "drum.raw");
    EXPECT_EQ(slot.length, 308);
    EXPECT_EQ(slot.buffer[307], 15);
    EXPECT_EQ(slot.buffer[308], 255);
    EXPECT_EQ(slot.loaded, 1);
    EXPECT_EQ(slot.redraw, 1);
    // Column 7 + i shows byte i: index 307 is on column 314, and the 255 at index 308 would fall
    // on column 315, where nothing is drawn. The assertion is fatal so that a wrong panel gives
    // one message and not 308.
    for (int x = 7; x <= 314; ++x) ASSERT_EQ(getPixel(x, 100), 1) << "column " << x;
    EXPECT_EQ(getPixel(315, 100), 0);
    EXPECT_EQ(getPixel(100, 80), 0) << "the panel is cleared first";
    EXPECT_TRUE(showsText(107, 28, "drum.raw", 1));
    EXPECT_TRUE(showsText(217, 28, "308", 1));
    EXPECT_EQ(statusLine(), statusArea) << "menu area put back";
    EXPECT_EQ(editor.slots[1].loaded, 0);
}

// Fast drawing thins a sound of 19,200 bytes to every third: the one byte
// that is not 255, at index 1, shows only when every byte is drawn.
TEST_F(FileMenuTest, LoadDrawsThePanelInTheCurrentDrawingMode) {
    std::string sound(19200, char(255));
    sound[1] = 0;
    writeFileBytes(dir / "long.raw", sound);
    // Every third byte means indices 0, 3, 6 and so on, so index 1 is skipped in fast mode and
    // drawn in full mode. A 255 leaves no dot, which makes the expected number of lit pixels 0 and
    // then 1. The screen is cleared for each round because the count covers the whole panel.
    for (uint8_t fastDraw : {1, 0}) {
        editor.fastDraw = fastDraw;
        clearDevice();
        headlessReset();
        queue("1long.raw\r0");
        runFileMenu();
        std::vector<int> panel = pixelsOf(7, 37, 315, 105);
        EXPECT_EQ(std::count(panel.begin(), panel.end(), 1), fastDraw ? 0 : 1) << "fastDraw " << int(fastDraw);
    }
}

TEST_F(FileMenuTest, LoadReplacesTheSoundOfTheCurrentSlotWhole) {
    editor.currentSlot = 3;
    // A sound far longer than the new file. If the old length survived, slotSound would return
    // 60,000 bytes and not the five expected, and the panel would show more than four dots.
    holdSound("old.raw", std::string(60000, 'o'));
    writeFileBytes(dir / "new.raw", "ABCD");
    queue("1new.raw\r0");
    runFileMenu();
    EXPECT_EQ(slotSound(), std::string("ABCD\xff"));
    EXPECT_EQ(currentSlotRecord().name, "new.raw");
    std::vector<int> panel = pixelsOf(324, 37, 632, 105);
    EXPECT_EQ(std::count(panel.begin(), panel.end(), 1), 4) << "one dot for each byte but the 255";
    EXPECT_TRUE(showsText(424, 28, "new.raw", 1)) << "slot 3's own panel";
}

// The directory ends in "sub" without a slash, so the typed "x.raw" must open "subx.raw" in the
// parent folder. The slot keeps only the typed part as its name.
TEST_F(FileMenuTest, LoadGluesTheNameToTheDirectoryWithoutASeparator) {
    editor.sampleDirectory = dir.string() + "/sub";
    writeFileBytes(dir / "subx.raw", "glued");
    queue("1x.raw\r0");
    runFileMenu();
    EXPECT_EQ(slotSound(), std::string("glued\xff"));
    EXPECT_EQ(currentSlotRecord().name, "x.raw");
}

TEST_F(FileMenuTest, LoadOfAFileThatCannotBeOpenedSaysSoAndLeavesTheSlot) {
    fs::create_directory(dir / "folder");
    struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"a missing file", "nope.raw"},
        {"a directory", "folder"},
        {"an empty name: the directory itself", ""},
    };
    for (const auto& c : cases) {
        // The slot is filled again for each case, and redraw is set to 0 so that a Load that
        // failed but still asked for a redraw would be noticed.
        holdSound("kept.raw", "kept sound");
        currentSlotRecord().redraw = 0;
        fillWithPattern();
        std::vector<int> statusArea = statusLine();
        headlessReset();
        queue("1" + c.name + "\r");
        // The queue ends behind the name, so the run stops while the message waits for its key and
        // the text can be read from the screen.
        EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys) << c.what;
        EXPECT_TRUE(showsText(390, 187, "Nem talalom a file-t !", 1)) << c.what;
        for (auto [x, y] : {std::pair{366, 185}, {590, 196}, {370, 190}, {585, 190}})
            EXPECT_EQ(getPixel(x, y), 0) << c.what << ": status line cleared at " << x << "," << y;

        // One raw key and the status line is back. An extended key gives two:
        // the message takes the 0, and the menu its scan code, here Alt+B's
        // 0x30, which is "0" and closes the menu.
        headlessReset();
        // The first run was cut off with the message on the screen, so the background is laid down
        // again and a new reference taken before the run that goes to the end.
        fillWithPattern();
        statusArea = statusLine();
        queue("1" + c.name + "\r");
        headlessQueueExtended(0x30);
        runFileMenu();
        EXPECT_EQ(statusLine(), statusArea) << c.what;
        EXPECT_EQ(slotSound(), "kept sound") << c.what;
        EXPECT_EQ(currentSlotRecord().name, "kept.raw") << c.what;
        EXPECT_EQ(currentSlotRecord().redraw, 0) << c.what;
    }
}

// ---- Save -------------------------------------------------------------------------

TEST_F(FileMenuTest, SaveWritesLengthPlusOneBytesUnderTheTypedName) {
    // "old.raw" has seven characters and the field opens with it, hence seven Backspaces before
    // the new name. Ten bytes are held as length 9, and all ten must reach the file.
    holdSound("old.raw", "0123456789");
    queue("2");
    queueBytes({8, 8, 8, 8, 8, 8, 8});
    queue("new.raw\r0");
    runFileMenu();
    EXPECT_EQ(readFileText(dir / "new.raw"), "0123456789");
    EXPECT_EQ(currentSlotRecord().name, "new.raw");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"new.raw"});
    EXPECT_EQ(currentSlotRecord().redraw, 0) << "the panel is not redrawn";
}

TEST_F(FileMenuTest, SaveOpensItsFieldWithTheSlotsName) {
    holdSound("drum.raw", "x");
    fillWithPattern();
    queue("2");
    EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys);
    EXPECT_TRUE(showsText(454, 187, "drum.raw<", 0));
}

TEST_F(FileMenuTest, SaveOnASlotNeverLoadedShowsNoField) {
    fillWithPattern();
    std::vector<int> statusArea = statusLine();
    // With nothing loaded the menu goes straight back to waiting, so x and Enter are two ignored
    // keys and the 0 closes it. If a field did open, it would take them as a name, and the slot's
    // twelve blanks would change.
    queue("2x\r0");
    runFileMenu();
    EXPECT_EQ(statusLine(), statusArea);
    EXPECT_TRUE(filesInDir().empty());
    EXPECT_EQ(currentSlotRecord().name, "            ");
}

TEST_F(FileMenuTest, SaveReplacesAnExistingFileWhole) {
    // The old file is a thousand times longer than the new sound, so a save that only wrote over
    // its beginning would leave z's behind the five bytes.
    writeFileBytes(dir / "same.raw", std::string(5000, 'z'));
    holdSound("same.raw", "short");
    queue("2\r0");
    runFileMenu();
    EXPECT_EQ(readFileText(dir / "same.raw"), "short");
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"same.raw"}) << "nothing left beside it";
}

// A file longer than a slot loaded only its first 65,535 bytes: a Save that
// would write a slot over it asks first, whatever the slot holds. "n" writes
// nothing, "i" cuts it as the original did, other keys wait. A file a slot
// can hold whole is shortened without a word, as always (docs/FAITHFUL.md,
// "Save asks before it cuts a file longer than a slot").
TEST_F(FileMenuTest, SaveAsksBeforeItCutsAFileLongerThanASlot) {
    struct {
        const char* what;
        size_t fileSize;    // the target before the Save
        size_t soundSize;   // the slot's sound, length + 1 bytes
        std::string answer; // after Enter; empty when no question is asked
        bool written;
    } cases[] = {
        {"a slot's worth: no question", 65535, 65535, "", true},
        {"one byte more, answered n", 65536, 65535, "n", false},
        {"answered N", 100000, 65535, "N", false},
        {"answered i", 100000, 65535, "i", true},
        {"answered I after other keys", 100000, 65535, "x\r0I", true},
        {"a short sound over it asks too", 100000, 10, "n", false},
        {"a short sound over it, answered i", 100000, 10, "i", true},
        {"a short sound over a file a slot holds: no question", 60000, 10, "", true},
    };
    const std::string question = dos("Levágjam a végét ? (i/n)").c_str();
    for (const auto& c : cases) {
        const std::string old = bytesOf(c.fileSize, 1), sound = bytesOf(c.soundSize, 2);
        writeFileBytes(dir / "t.raw", old);
        holdSound("t.raw", sound);
        fillWithPattern();
        std::vector<int> statusArea = statusLine();
        headlessReset();
        queue("2\r");
        EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys) << c.what;
        if (c.answer.empty()) {
            EXPECT_EQ(statusLine(), statusArea) << c.what << ": saved at once, back in the menu";
        } else {
            EXPECT_TRUE(showsText(382, 188, question.c_str(), 0)) << c.what;
            EXPECT_TRUE(readFileText(dir / "t.raw") == old) << c.what << ": nothing written while it asks";
        }

        writeFileBytes(dir / "t.raw", old);
        fillWithPattern();
        statusArea = statusLine();
        headlessReset();
        queue("2\r" + c.answer + "0");
        runFileMenu();
        EXPECT_TRUE(readFileText(dir / "t.raw") == (c.written ? sound : old)) << c.what;
        EXPECT_EQ(statusLine(), statusArea) << c.what;
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"t.raw"}) << c.what;
        EXPECT_EQ(slotSound(), sound) << c.what;
    }
}

// The field shows twelve characters of a longer name from the command line;
// left as it opened, it saves to the file that was loaded, never to a file of
// the cut name. Edited, it is a typed name like any other.
TEST_F(FileMenuTest, ALongNameFromTheCommandLineSavesToItselfUntilTheFieldIsEdited) {
    struct {
        const char* what;
        std::vector<uint8_t> keys;
        std::string name, written;
    } cases[] = {
        {"the field as it opens", {}, "voice-take-2.raw", "voice-take-2.raw"},
        {"one Backspace and a letter", {8, 'x'}, "voice-take-x", "voice-take-x"},
        {"one Backspace and the same letter again", {8, '2'}, "voice-take-2.raw", "voice-take-2.raw"},
    };
    for (const auto& c : cases) {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        writeFileBytes(dir / "voice-take-2.raw", "the loaded file");
        writeFileBytes(dir / "voice-take-2", "another file");
        headlessReset();
        editor.sampleDirectory.clear();
        std::string program = "zummarix", argument = (dir / "voice-take-2.raw").string();
        char* argv[] = {program.data(), argument.data(), nullptr};
        loadCommandLine(2, argv);
        ASSERT_TRUE(currentSlotRecord().loaded) << c.what;
        editor.sampleDirectory = dir.string() + "/";
        currentSlotRecord().name = "voice-take-2.raw"; // as if started in dir
        fillWithPattern();
        queue("2");
        EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys);
        EXPECT_TRUE(showsText(454, 187, "voice-take-2<", 0)) << c.what;
        headlessReset();
        queue("2");
        queueBytes(c.keys);
        queue("\r0");
        runFileMenu();
        EXPECT_EQ(currentSlotRecord().name, c.name) << c.what;
        EXPECT_EQ(readFileText(dir / c.written), "the loaded file\xff") << c.what;
        EXPECT_EQ(readFileText(dir / "voice-take-2"), "another file") << c.what << ": the cut name is untouched";
    }
}

// Nothing is written, the old file and the sound stay, and the message stays
// up until a key; then the status line is as it was. The name is still taken,
// as it always was (docs/FAITHFUL.md, "A failed Save says so").
TEST_F(FileMenuTest, SaveThatFailsSaysSoAndChangesOnlyTheName) {
    writeFileBytes(dir / "keep.raw", "old contents");
    struct {
        const char* what;
        std::string folder; // under dir
        std::string typed;
        HostWriteFaults faults;
    } cases[] = {
        {"a missing directory", "/m/", "keep.raw", {}},
        {"an empty name: the directory itself", "/", "", {}},
        {"a name that is a directory", "/", ".", {}},
        {"a failed write", "/", "keep.raw", {.failingWrite = 1}},
        {"a full disk", "/", "keep.raw", {.roomLeft = 3}},
        {"a failed sync", "/", "keep.raw", {.failingSync = 1}},
        {"a failed sync of a new file", "/", "new.raw", {.failingSync = 1}},
        {"a failed sync of the folder", "/", "new.raw", {.failingFolderSync = 1}},
    };
    for (const auto& c : cases) {
        editor.sampleDirectory = dir.string() + c.folder;
        holdSound("keep.raw", "the sound");
        fillWithPattern();
        std::vector<int> statusArea = statusLine();
        auto typeTheName = [&] {
            headlessReset();
            queue("2");
            queueBytes(std::vector<uint8_t>(8, 8));
            queue(c.typed + "\r");
            setHostWriteFaults(c.faults);
        };
        typeTheName();
        EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys) << c.what << ": the message waits for a key";
        setHostWriteFaults({});
        EXPECT_TRUE(showsText(370, 187, "Nem tudom kiirni a file-t !", 1)) << c.what;
        for (auto [x, y] : {std::pair{366, 185}, {590, 196}, {368, 190}, {588, 190}})
            EXPECT_EQ(getPixel(x, y), 0) << c.what << ": status line cleared at " << x << "," << y;

        holdSound("keep.raw", "the sound");
        fillWithPattern();
        typeTheName();
        queue("x0");
        runFileMenu();
        setHostWriteFaults({});
        EXPECT_EQ(statusLine(), statusArea) << c.what << ": the key took the message away";
        EXPECT_EQ(currentSlotRecord().name, c.typed) << c.what;
        EXPECT_EQ(slotSound(), "the sound") << c.what;
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"keep.raw"}) << c.what;
        EXPECT_EQ(readFileText(dir / "keep.raw"), "old contents") << c.what;
    }
}

// A good Save leaves the status line as the menu had it, at once: no message,
// no key waited for.
TEST_F(FileMenuTest, SaveThatWorksShowsNoMessage) {
    holdSound("ok.raw", "the sound");
    fillWithPattern();
    std::vector<int> statusArea = statusLine();
    queue("2\r");
    EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys);
    EXPECT_EQ(statusLine(), statusArea);
    EXPECT_EQ(readFileText(dir / "ok.raw"), "the sound");
}

TEST_F(FileMenuTest, LoadThenSaveGivesTheFileBackOneByteLongerEndingIn255) {
    // Load puts a 255 behind the 1000 bytes and sets the length to 1000; Save writes length + 1
    // bytes, 1001 in all. Loading and saving once more would add another byte. The six Backspaces
    // clear "in.raw" from Save's field.
    const std::string original = bytesOf(1000, 7);
    writeFileBytes(dir / "in.raw", original);
    queue("1in.raw\r2");
    queueBytes(std::vector<uint8_t>(6, 8));
    queue("out.raw\r0");
    runFileMenu();
    EXPECT_EQ(readFileText(dir / "out.raw"), original + "\xff");
}

// ---- Every save reaches its file, and no other ----------------------------------
//
// A sound loaded from the command line is saved with the name Save's field
// opens with, and the settings are written as at the end of a run; each case
// as root and as an ordinary user (nobody) where that makes a difference. The
// folder holds the target (t.raw unless the case names another) and the
// settings file; as the ordinary user both and the folder are the user's own.

constexpr uid_t nobody = 65534;
const std::string oldSound = "old contents"; // saved back one byte longer
const std::string oldSettings = "64,378";    // written back as 66,378,

// Says under which identity a case runs; asBoth gives two separate runs, each with newly made
// files.
enum Runs { asRootOnly, asUserOnly, asBoth };

// The table below fills these by position, so the order of the fields matters and a new one
// belongs at the end. linkTwice, giveToOtherOwner and their checks name t.raw outright, so a case
// that uses them must keep that target.
struct SaveCase {
    const char* what;
    Runs runs;
    std::string target = "t.raw";
    void (*arrange)(const fs::path& folder, bool asUser) = nullptr; // as root, before the run
    bool plantLinks = false;  // links at every name the old side file could have had
    HostWriteFaults faults{}; // set before Save and again before the settings write
    bool written = true;      // the new bytes arrive (else the old ones stay whole)
    void (*check)(const fs::path& folder, bool asUser) = nullptr;
};

// lstat looks at the name itself and does not follow a symbolic link, so a file replaced by a link
// would show up as one. If the call fails, the zeroed record is returned.
struct stat statOf(const fs::path& path) {
    struct stat info {};
    lstat(path.c_str(), &info);
    return info;
}

// Without write permission on the folder an ordinary user can neither create a file in it nor
// rename one over another, so the save has to write into the existing file. Root is normally not
// held back by the mode.
void lockFolder(const fs::path& folder, bool) { chmod(folder.c_str(), 0555); }
// Both files get a second name: none of them may be split from it.
void linkTwice(const fs::path& folder, bool) {
    // Both names of a hard link lead to the same inode. A save that wrote a new file and renamed
    // it over t.raw would leave u.raw with the old bytes, so only writing in place can pass
    // checkBothNames.
    link((folder / "t.raw").c_str(), (folder / "u.raw").c_str());
    link((folder / "zummarix.cfg").c_str(), (folder / "v.cfg").c_str());
}
void checkBothNames(const fs::path& folder, bool) {
    EXPECT_EQ(readFileText(folder / "u.raw"), oldSound + "\xff");
    EXPECT_EQ(readFileText(folder / "v.cfg"), "66,378,");
    EXPECT_EQ(statOf(folder / "t.raw").st_ino, statOf(folder / "u.raw").st_ino) << "still one file";
    EXPECT_EQ(statOf(folder / "zummarix.cfg").st_ino, statOf(folder / "v.cfg").st_ino) << "still one file";
}

// As root the files are the user's; as the user they are root's, in the
// user's folder, writable by all.
void giveToOtherOwner(const fs::path& folder, bool asUser) {
    for (const char* name : {"t.raw", "zummarix.cfg"}) {
        fs::path p = folder / name;
        if (asUser) {
            chown(p.c_str(), 0, 0);
            chmod(p.c_str(), 0666);
        } else {
            chown(p.c_str(), nobody, nobody);
            chmod(p.c_str(), 0641);
        }
        // Four bytes are stored without a terminating zero; checkOwnerKept reads them into a
        // zeroed array of eight, which supplies it. Some file systems take no such attributes, so
        // the result is not looked at here and the check is passed over where nothing can be read.
        setxattr(p.c_str(), "user.zummarix", "kept", 4, 0);
    }
}
// A new file made by the ordinary user would belong to that user, so root's ownership survives
// only if the old file itself is written. The mask 07777 drops the file type and leaves the
// permission bits.
void checkOwnerKept(const fs::path& folder, bool asUser) {
    for (const char* name : {"t.raw", "zummarix.cfg"}) {
        struct stat info = statOf(folder / name);
        EXPECT_EQ(info.st_uid, asUser ? 0 : nobody) << name;
        EXPECT_EQ(info.st_gid, asUser ? 0 : nobody) << name;
        EXPECT_EQ(info.st_mode & 07777, asUser ? 0666u : 0641u) << name;
        char value[8] = {};
        if (getxattr((folder / name).c_str(), "user.zummarix", value, sizeof value) >= 0) {
            EXPECT_STREQ(value, "kept") << name;
        }
    }
}

// The rescue folder of the run (see EverySaveReachesItsFileAndNoOther).
void checkNoRescueLeft(const fs::path& folder, bool) {
    // XDG_STATE_HOME points at the "state" folder beside the test folder during the run. The
    // rescue folder must exist, which shows that the save took the way with a rescue copy, and it
    // must be empty, since a copy is of no use once the old content is back.
    fs::path rescue = folder.parent_path() / "state" / "zummarix" / "rescue";
    EXPECT_TRUE(fs::is_directory(rescue));
    EXPECT_TRUE(fs::is_empty(rescue)) << "the old content was put back: no rescue copy is kept";
}

// Writing through a planted link would change the victim, and replacing a link would lower the
// count. Two are expected, one for the sound and one for the settings. entriesOf leaves symbolic
// links out, so this is where they are counted.
void checkVictimUntouched(const fs::path& folder, bool) {
    EXPECT_EQ(readFileText(folder.parent_path() / "victim"), "victim's own");
    int links = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (!entry.is_symlink()) continue;
        ++links;
        EXPECT_EQ(fs::read_symlink(entry.path()), folder.parent_path() / "victim");
    }
    EXPECT_EQ(links, 2);
}

const SaveCase saveCases[] = {
    {"a folder that takes no new file", asBoth, "t.raw", lockFolder},
    {"a file with two hard links", asBoth, "t.raw", linkTwice, false, {}, true, checkBothNames},
    {"a file of another owner", asBoth, "t.raw", giveToOtherOwner, false, {}, true, checkOwnerKept},
    {"links planted at the old side names", asBoth, "t.raw", nullptr, true, {}, true, checkVictimUntouched},
    {"a failed write beside the file", asBoth, "t.raw", nullptr, false, {.failingWrite = 1}, false},
    // In place the rescue copy's record and the copy are written and synced first.
    {"a failed rescue record", asBoth, "t.raw", linkTwice, false, {.failingWrite = 1}, false, checkNoRescueLeft},
    {"a failed rescue copy", asBoth, "t.raw", linkTwice, false, {.failingWrite = 2}, false, checkNoRescueLeft},
    {"a failed write in place", asBoth, "t.raw", linkTwice, false, {.failingWrite = 3}, false, checkNoRescueLeft},
    // Too small for the rescue copies with their records.
    {"a full disk",
     asBoth,
     "t.raw",
     linkTwice,
     false,
     {.roomLeft = long(oldSettings.size())},
     false,
     checkNoRescueLeft},
    {"a failed sync in place", asBoth, "t.raw", linkTwice, false, {.failingSync = 3}, false, checkNoRescueLeft},
    {"a name in the code page", asRootOnly, "\xc3\xa9.raw"},                      // é.raw
    {"a name with a letter the code page lacks", asRootOnly, "\xe2\x82\xac.raw"}, // €.raw
    {"a name that is not UTF-8", asRootOnly, "\xe9-\xff.raw"},
};

std::set<std::string> entriesOf(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (!entry.is_symlink()) names.insert(entry.path().filename().string());
    return names;
}

TEST_F(FileMenuTest, EverySaveReachesItsFileAndNoOther) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to be root and an ordinary user";
    for (const SaveCase& c : saveCases) {
        for (bool asUser : {false, true}) {
            if ((asUser && c.runs == asRootOnly) || (!asUser && c.runs == asUserOnly)) continue;
            SCOPED_TRACE(std::string(c.what) + (asUser ? ", as an ordinary user" : ", as root"));
            fs::path base = dir / (asUser ? "user" : "root"), folder = base / "folder";
            fs::remove_all(base);
            fs::create_directories(folder);
            fs::create_directories(base / "state");
            writeFileBytes(base / "victim", "victim's own");
            writeFileBytes(folder / c.target, oldSound);
            writeFileBytes(folder / "zummarix.cfg", oldSettings);
            if (asUser) {
                for (const fs::path& p :
                     {folder, folder / fs::path(c.target), folder / "zummarix.cfg", base / "victim", base / "state"})
                    chown(p.c_str(), nobody, nobody);
            }
            if (c.arrange) c.arrange(folder, asUser);
            std::set<std::string> before = entriesOf(folder);

            int status = statusOfChild(asUser, [&] {
                if (chdir(folder.c_str()) != 0) return 90;
                setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
                if (c.plantLinks) {
                    for (const char* name : {"t.raw", "zummarix.cfg"}) {
                        std::string old = std::string(name) + ".new-" + std::to_string(getpid());
                        if (symlink((base / "victim").c_str(), old.c_str()) != 0) return 91;
                    }
                }
                editor.sampleDirectory.clear();
                std::string program = "zummarix", argument = c.target;
                char* argv[] = {program.data(), argument.data(), nullptr};
                loadCommandLine(2, argv);
                if (!currentSlotRecord().loaded) return 92;
                // A failed save's message takes the "0": the menu then asks
                // for one more key.
                queue("2\r0");
                setHostWriteFaults(c.faults);
                bool waitedForAKey = false;
                try {
                    runFileMenu();
                } catch (const HeadlessOutOfKeys&) {
                    waitedForAKey = true;
                }
                if (waitedForAKey == c.written) return 93;
                setHostWriteFaults(c.faults);
                editor.tuning = 66;
                writeSettings();
                setHostWriteFaults({});
                return 0;
            });
            chmod(folder.c_str(), 0755);
            EXPECT_EQ(status, 0) << "90: no folder, 91: no link planted, 92: not loaded, "
                                    "93: a message where the save worked, or none where it failed";
            if (status != 0) continue;
            EXPECT_EQ(readFileText(folder / c.target), c.written ? oldSound + "\xff" : oldSound);
            EXPECT_EQ(readFileText(folder / "zummarix.cfg"), c.written ? "66,378," : oldSettings);
            EXPECT_EQ(entriesOf(folder), before) << "a file appeared or vanished";
            if (c.check) c.check(folder, asUser);
        }
    }
}

// ---- Output port and Directory ------------------------------------------------

TEST_F(FileMenuTest, OutputPortReadsTheFieldAsHex) {
    // The field opens with the port's hex digits and its final text is read as a whole: 220 loses
    // two digits and becomes "2", then 7 and 8 make 0x278. One Backspace on 378 leaves 0x37, as no
    // number of digits is required. Port 0x1000 opens with four digits, so 5 is refused until two
    // are gone.
    struct {
        uint16_t before;
        std::vector<uint8_t> keys;
        uint16_t after;
    } cases[] = {
        {0x378, {}, 0x378},
        {0x378, {8, 8, 8, '2', 'a', '0'}, 0x2A0},
        {0x378, {8}, 0x37},
        {0x378, {8, 0, 0x41}, 0x37A}, // F7
        {0x378, {8, 8, 8}, 0x378},    // emptied: the old port stays (FAITHFUL.md)
        {0x220, {8, 8, '7', '8'}, 0x278},
        {0x1000, {'5'}, 0x1000},
        {0x1000, {8, 8, '5'}, 0x105},
        {0x0, {8, 'f'}, 0xF},
    };
    for (const auto& c : cases) {
        editor.outputPort = c.before;
        headlessReset();
        queue("3");
        queueBytes(c.keys);
        queue("\r0");
        runFileMenu();
        EXPECT_EQ(editor.outputPort, c.after) << std::hex << "from 0x" << c.before;
    }
}

TEST_F(FileMenuTest, OutputPortFieldOpensWithTheDigitsInLowerCase) {
    editor.outputPort = 0x2a0;
    queue("3");
    EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys);
    EXPECT_TRUE(showsText(382, 187, "Outport :", 0));
    // The text starts one empty cell behind the prompt: 382 plus nine characters of eight pixels
    // is 454, plus one cell is 462. The Directory field follows the same sum, 374 + 32 + 8 = 414.
    EXPECT_TRUE(showsText(462, 187, "2a0<", 0));
}

// The text is taken as typed: no slash is added, an emptied field gives an empty directory, and
// the folder need not exist. In the last case the field already holds its 20 characters, so x is
// refused.
TEST_F(FileMenuTest, DirectoryEditsTheSampleDirectoryItself) {
    struct {
        std::string before;
        std::vector<uint8_t> keys;
        std::string after;
    } cases[] = {
        {"", {'s', 'n', 'd', '/'}, "snd/"},
        {"abc", {8, 'd', '/'}, "abd/"},
        {"abc", {}, "abc"},
        {"abc", {8, 8, 8, 8}, ""},
        {"12345678901234567890", {'x'}, "12345678901234567890"},
    };
    for (const auto& c : cases) {
        editor.sampleDirectory = c.before;
        headlessReset();
        queue("4");
        queueBytes(c.keys);
        queue("\r0");
        runFileMenu();
        EXPECT_EQ(editor.sampleDirectory, c.after) << "from \"" << c.before << "\"";
    }
}

TEST_F(FileMenuTest, DirectoryFieldShowsTheCurrentDirectory) {
    editor.sampleDirectory = "C:\\HANG\\";
    queue("4");
    EXPECT_THROW(runFileMenu(), HeadlessOutOfKeys);
    EXPECT_TRUE(showsText(374, 187, "Ut :", 0));
    EXPECT_TRUE(showsText(414, 187, "C:\\HANG\\<", 0));
}

// ---- Whole runs of the program ------------------------------------------------

// How many pixels of the snapshot differ from `text` in `ink` at (x,y) on
// cells of the other colour, as the font draws it.
int textMismatches(const Screen& s, int x, int y, const char* text, int ink) {
    // Draws on this process's own screen and wipes it, so it suits tests that look at snapshots of
    // a finished run and not those with a menu on the live screen. It returns a count and not a
    // yes or no; 0 means that each pixel agrees.
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
    int width = 8 * int(std::string(text).size());
    setColor(1 - ink);
    for (int row = y; row < y + 8; ++row) line(x, row, x + width - 1, row);
    setColor(ink);
    outTextXY(x, y, text);
    setColor(1);
    int differ = 0;
    for (int row = y; row < y + 8; ++row)
        for (int column = x; column < x + width; ++column) differ += s.at(column, row) != getPixel(column, row);
    return differ;
}

// The first key goes to the title screen (or, without one, makes an empty pass).
std::string afterTitle(const std::string& keys) { return "Space " + keys + "\n"; }

TEST(FileMenuRun, LoadAndSaveThroughTheMenuWithADirectoryAndTheSettingsKeepIt) {
    fs::path dir = scratchDir("filemenu-run-dir");
    fs::create_directory(dir / "snd");
    const std::string original = bytesOf(3000, 11);
    writeFileBytes(dir / "snd" / "a.raw", original);
    // Space passes the title and 1 opens the submenu; 4 sets the directory before Load uses it.
    // Five Backspaces clear "a.raw" for "b.raw", three clear the port. The first 0 closes the
    // submenu, and the second with i ends the program, which is when the settings are written.
    HeadlessRun run = runHeadless(dir, afterTitle("1 4 \"snd/\" Enter 1 \"a.raw\" Enter snap:loaded "
                                                  "2 Backspace Backspace Backspace Backspace Backspace "
                                                  "\"b.raw\" Enter 3 Backspace Backspace Backspace \"2a0\" Enter "
                                                  "0 0 i"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.file("snd/b.raw"), original + "\xff");
    EXPECT_EQ(run.file("snd/a.raw"), original) << "the loaded file is left alone";
    EXPECT_FALSE(fs::exists(dir / "b.raw")) << "Save goes to the directory too";
    // Tuning, port in lower-case hex and directory, separated by commas. The tuning was not
    // touched and keeps its 64.
    EXPECT_EQ(run.file("zummarix.cfg"), "64,2a0,snd/");

    Screen loaded = run.snap("loaded");
    ASSERT_TRUE(loaded.valid());
    EXPECT_EQ(textMismatches(loaded, 107, 28, "a.raw", 1), 0) << "the panel's label, drawn by Load";
    EXPECT_EQ(textMismatches(loaded, 217, 28, "3000", 1), 0);
}

// Saved back under its own name, a file longer than a slot is cut only after
// "i" to the question; "n" leaves it whole.
TEST(FileMenuRun, SaveOfACommandLineSoundKeepsTheFirst65535Bytes) {
    struct {
        size_t size;
        const char* answer; // to the question before cutting, when it is asked
        size_t saved;
    } cases[] = {{65535, "", 65535}, {70000, "i", 65535}, {70000, "n", 70000}, {20, "", 21}};
    for (auto c : cases) {
        fs::path dir = scratchDir("filemenu-run-big");
        const std::string original = bytesOf(c.size, uint32_t(c.size));
        writeFileBytes(dir / "big.raw", original);
        HeadlessRun run = runHeadless(dir, afterTitle(std::string("1 2 Enter ") + c.answer + " 0 0 i"), {"big.raw"});
        ASSERT_EQ(run.status, 0) << run.err;
        std::string saved = run.file("big.raw");
        ASSERT_EQ(saved.size(), c.saved) << c.size;
        EXPECT_EQ(saved.substr(0, std::min(c.size, c.saved)), original.substr(0, std::min(c.size, c.saved)));
        if (c.saved > c.size) {
            EXPECT_EQ(uint8_t(saved.back()), 255) << c.size;
        }
    }
}

TEST(FileMenuRun, AMissingFileShowsTheMessageAndLeavesTheSlot) {
    fs::path dir = scratchDir("filemenu-run-missing");
    writeFileBytes(dir / "a.raw", bytesOf(500, 3));
    HeadlessRun run = runHeadless(
        dir, afterTitle("Space snap:before 1 1 \"nope.raw\" Enter snap:message x 0 snap:after"), {"a.raw"});
    // The script stops in the main menu without leaving the program, so the run ends for want of
    // keys. That gives status 3, where a normal end gives 0. The x takes the message away and the
    // 0 closes the submenu before the last snapshot.
    EXPECT_EQ(run.status, 3) << run.err;
    Screen message = run.snap("message"), before = run.snap("before"), after = run.snap("after");
    ASSERT_TRUE(message.valid() && before.valid() && after.valid());
    EXPECT_EQ(textMismatches(message, 390, 187, "Nem talalom a file-t !", 1), 0);
    // Back in the main menu the screen is as a plain pass left it: slot 1 and its heading unchanged.
    int differ = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) differ += before.at(x, y) != after.at(x, y);
    EXPECT_EQ(differ, 0);
}

// A good Save leaves the menu's screen exactly as it was; a failed one shows
// its message on the cleared bar, and nothing else, until a key. The second
// Save fails for its directory, which does not exist.
TEST(FileMenuRun, AFailedSaveShowsItsMessageWhereAGoodOneShowsNothing) {
    fs::path dir = scratchDir("filemenu-run-failed-save");
    const std::string sound = bytesOf(700, 5);
    writeFileBytes(dir / "a.raw", sound);
    HeadlessRun run = runHeadless(dir,
                                  afterTitle("1 snap:menu 2 Enter snap:saved 4 \"nope/\" Enter snap:menu2 "
                                             "2 Enter snap:message x snap:after 0 0 i"),
                                  {"a.raw"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.file("a.raw"), sound + "\xff") << "the good Save wrote";
    EXPECT_FALSE(fs::exists(dir / "nope")) << "the failed one wrote nothing";
    Screen menu = run.snap("menu"), saved = run.snap("saved"), menu2 = run.snap("menu2");
    Screen message = run.snap("message"), after = run.snap("after");
    ASSERT_TRUE(menu.valid() && saved.valid() && menu2.valid() && message.valid() && after.valid());
    EXPECT_TRUE(saved.pixels == menu.pixels) << "a good Save leaves no trace";
    EXPECT_TRUE(menu2.pixels == menu.pixels);

    // The failed Save's screen is the good one's but for the bar: black, with
    // the message on it.
    initGraph(adapterCga, cgaHighMode);
    clearDevice();
    setColor(1);
    outTextXY(370, 187, dos("Nem tudom kiirni a file-t !").c_str());
    int differ = 0, inBar = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            bool bar = x >= 366 && x <= 590 && y >= 185 && y <= 196;
            differ += message.at(x, y) != (bar ? getPixel(x, y) : saved.at(x, y));
            inBar += bar && message.at(x, y) != saved.at(x, y);
        }
    closeGraph();
    EXPECT_EQ(differ, 0);
    EXPECT_GT(inBar, 0) << "the message is not the bar as it was";
    EXPECT_TRUE(after.pixels == saved.pixels) << "one key and the menu is back as it was";
}

// Raw reads: Left types its scan code "K" into a name, F7 an "A" into the port.
TEST(FileMenuRun, ExtendedKeysTypeTheirScanCodesIntoTheFields) {
    fs::path dir = scratchDir("filemenu-run-keys");
    writeFileBytes(dir / "K.raw", "kk");
    // Left and ".raw" spell K.raw, and Save keeps that name. In the port field Backspace leaves 37
    // and F7 adds the A, written to the settings as 37a. The directory field refuses the braces,
    // the bar, the tilde and the space, so the settings end with an empty directory.
    HeadlessRun run = runHeadless(dir, afterTitle("1 1 Left \".raw\" Enter 2 Enter 3 Backspace F7 Enter "
                                                  "4 \"{|}~\" Space Enter 0 0 i"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.file("K.raw"), std::string("kk\xff"));
    EXPECT_EQ(run.file("zummarix.cfg"), "64,37a,");
}

// ---- The sound-file rule --------------------------------------------------------

class SoundFile : public FileMenuTest {};

// n bytes load as length n with 255 at index n, 65,535 and more as their
// first 65,535; saving writes length + 1 bytes.
TEST_F(SoundFile, ReadsByTheRuleAndWritesLengthPlusOneBytes) {
    // The limit lies between 65,534 and 65,535 bytes. The first has length 65,534 with the added
    // 255 at that index; the second has the same length, but the byte there is the file's own last
    // one, so both save as 65,535 bytes. An empty file loads as length 0 and saves as a single
    // 255.
    struct {
        size_t size;
        int32_t length;
        size_t savedSize;
    } cases[] = {
        {0, 0, 1},
        {1, 1, 2},
        {100, 100, 101},
        {65533, 65533, 65534},
        {65534, 65534, 65535},
        {65535, 65534, 65535},
        {70000, 65534, 65535},
    };
    for (auto c : cases) {
        const std::string original = bytesOf(c.size, uint32_t(c.size));
        writeFileBytes(dir / "in.raw", original);
        SampleSlot& slot = editor.slots[1];
        ASSERT_TRUE(readSoundFile(slot, (dir / "in.raw").c_str())) << c.size;
        EXPECT_EQ(slot.length, c.length) << c.size;
        EXPECT_EQ(slot.name, "            ") << "the name is the caller's business";
        EXPECT_EQ(slot.loaded, 0);

        ASSERT_TRUE(writeSoundFile(slot, (dir / "out.raw").c_str())) << c.size;
        std::string saved = readFileText(dir / "out.raw");
        ASSERT_EQ(saved.size(), c.savedSize) << c.size;
        // Compares only what both sides can hold: for a short file the saved text without its
        // added last byte, for one over the limit the original cut to the saved size.
        EXPECT_EQ(saved.substr(0, std::min(c.size, saved.size())), original.substr(0, saved.size())) << c.size;
        if (c.size < 65535) {
            EXPECT_EQ(uint8_t(saved.back()), 255) << c.size;
        }
    }
}

TEST_F(SoundFile, ASoundThatCannotBeReadOrWrittenLeavesEverythingAsItWas) {
    SampleSlot& slot = editor.slots[0];
    // Ten known bytes with length 9, so that index 9 is the last byte of the sound. A read that
    // touched the buffer or the length before it found out that it cannot open the file would show
    // here.
    std::fill(slot.buffer, slot.buffer + 10, uint8_t(42));
    slot.length = 9;
    fs::create_directory(dir / "folder");
    for (fs::path p : {dir / "missing.raw", dir / "folder", dir / "no" / "such.raw"}) {
        EXPECT_FALSE(readSoundFile(slot, p.c_str())) << p;
        EXPECT_EQ(slot.length, 9) << p;
        EXPECT_EQ(slot.buffer[9], 42) << p;
    }
    EXPECT_FALSE(writeSoundFile(slot, (dir / "no" / "such.raw").c_str()));
    EXPECT_FALSE(writeSoundFile(slot, (dir / "folder").c_str()));
    // Writing must not create missing folders on the way, and a target that is itself a folder
    // must stay one, with nothing put inside.
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_TRUE(fs::is_directory(dir / "folder"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

} // namespace
