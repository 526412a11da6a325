// SPDX-License-Identifier: GPL-2.0-or-later
// Many sessions of random keys over random sounds and settings, the way a
// careless user would try the program: each one runs in a child process (so
// a sanitizer report, a crash or a hang is caught and named by its seed) and
// must keep every slot's length in bounds at every key, save only files of
// 1 to 65,535 bytes and leave the settings file in its "%d,%x,%s" form. Every
// so many keys, undoing everything must give back the sounds loaded at
// start-up byte for byte, and redoing it all the slots as they stood.
// A failing seed reproduces alone with ZX_SESSION_SEED=N. Some of the same
// sessions run in English too, with the answer keys mapped, and must leave
// the very files they leave in Hungarian.
#include <gtest/gtest.h>
#include "program/core/program.h"
#include "program/model/state.h"
#include "program/model/undo.h"
#include "program/dos/graphics.h"
#include "program/dos/language.h"
#include "program/screen/widgets.h"
#include "host/backends/headless/headless.h"
#include "tests/runner_test_support.h"
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int sessionCount = 250;
constexpr int keysPerSession = 400;
constexpr unsigned secondsPerSession = 60; // a hang, not a slow machine

// ---- What a session starts from -------------------------------------------------

const int32_t soundSizes[] = {0, 1, 2, 90, 624, 625, 1000, 6251, 20000, 32767, 65534, 65535, 70000};

std::string randomSound(std::mt19937& rng) {
    const int32_t size = soundSizes[rng() % std::size(soundSizes)];
    std::string bytes(size_t(size), '\x7f');
    const unsigned kind = rng() % 3;
    for (int32_t i = 0; i < size; ++i) {
        if (kind == 0) bytes[size_t(i)] = char(rng() & 0xFF);
        else if (kind == 1) bytes[size_t(i)] = char(127 + ((i / 20) % 2 ? 100 : -100));
        // kind 2: silence
    }
    return bytes;
}

const char* const settingsTexts[] = {
    "64,378,",    "-10,378,",   "-99,278,", "-300,220,", "1,378,", "255,378,sub/",     "999,240,",      "5000,378,",
    "65600,378,", "32768,2f8,", "100",      "x",         "",       "7,0x378,missing/", "64,378,sub/\n",
};

// ---- The keys --------------------------------------------------------------------

struct Key {
    bool extended;
    uint8_t code;
};

const Key extendedKeys[] = {
    {true, 0x4B}, {true, 0x4D}, {true, 0x48}, {true, 0x50}, {true, 0x47},
    {true, 0x4F}, {true, 0x73}, {true, 0x74}, {true, 0x49}, {true, 0x3B},
};
const char* const names[] = {"a.raw", "b.raw", "c.raw", "out.raw", "new.raw", "sub/x.raw", "nothing.raw", ""};

// Weighted towards what the program answers to: command digits, marker keys,
// Enter/Esc, prompt answers, and whole File-menu phrases with a name.
void addRandomKeys(std::mt19937& rng, std::vector<Key>& keys) {
    auto plain = [&](char c) { keys.push_back({false, uint8_t(c)}); };
    auto text = [&](const std::string& s) {
        for (char c : s) plain(c);
    };
    const unsigned pick = unsigned(rng() % 106);
    if (pick >= 100) plain(pick < 104 ? char(26) : char(25)); // Ctrl+Z, Ctrl+Y
    else if (pick < 22) plain(char('2' + rng() % 7));         // an editing command
    else if (pick < 24) plain('9');                           // play
    else if (pick < 25) plain('0');                           // the exit prompt
    else if (pick < 50) keys.push_back(extendedKeys[rng() % std::size(extendedKeys)]);
    else if (pick < 60) plain(char(13));
    else if (pick < 63) plain(char(10));
    else if (pick < 70) plain(char(27));
    else if (pick < 73) plain(char(9));
    else if (pick < 75) plain(' ');
    else if (pick < 83) plain("inIN"[rng() % 4]);
    else if (pick < 90) { // load or save a name
        plain('1');
        plain(rng() % 2 ? '1' : '2');
        for (unsigned b = rng() % 14; b > 0; --b) plain(char(8));
        text(names[rng() % std::size(names)]);
        plain(char(13));
    } else if (pick < 92) { // port or directory
        plain('1');
        const bool port = rng() % 2;
        plain(port ? '3' : '4');
        for (unsigned b = rng() % 6; b > 0; --b) plain(char(8));
        text(port ? (rng() % 2 ? "378" : "FFFF") : (rng() % 2 ? "sub/" : ""));
        plain(char(13));
    } else if (pick < 95) plain(char(8));
    else if (pick < 97) plain(char('a' + rng() % 26));
    else keys.push_back({false, uint8_t(rng() & 0xFF)});
}

// ---- One session, in a child ------------------------------------------------------

void checkSlots() {
    for (const SampleSlot& slot : editor.slots)
        if (slot.length < 0 || slot.length > maxLength) _exit(10);
}

struct Session {
    fs::path dir;
    std::map<std::string, std::string> inputs; // file name -> bytes it started with
    std::vector<std::string> args;
    std::vector<Key> keys;
};

// ---- Undo everything, and back ---------------------------------------------------

struct SlotImage {
    std::vector<uint8_t> buffer; // all of it, past the end too
    int32_t length = 0;
    std::string name;
    uint8_t loaded = 0;
    bool operator==(const SlotImage&) const = default;
};
using Slots = std::vector<SlotImage>;

Slots slotsNow() {
    Slots slots;
    for (const SampleSlot& slot : editor.slots)
        slots.push_back(
            {std::vector<uint8_t>(slot.buffer, slot.buffer + slotBufferSize), slot.length, slot.name, slot.loaded});
    return slots;
}

// The slots as the command line fills them, by the sound-file rule, written
// out here apart from the program: past each sound silence.
Slots slotsAtStart(const Session& s) {
    Slots slots(3, SlotImage{std::vector<uint8_t>(slotBufferSize, 127), 0, "            ", 0});
    if (s.args.size() > 3) return slots;
    for (size_t k = 0; k < s.args.size(); ++k) {
        const std::string& file = s.inputs.at(s.args[k]);
        const size_t kept = std::min(file.size(), size_t(slotBufferSize));
        std::copy(file.begin(), file.begin() + std::ptrdiff_t(kept), slots[k].buffer.begin());
        if (kept < size_t(slotBufferSize)) slots[k].buffer[kept] = 255;
        slots[k].length = int32_t(std::min(kept, size_t(maxLength)));
        slots[k].name = s.args[k];
        slots[k].loaded = 1;
    }
    return slots;
}

Slots startSlots;                // the child's session at start-up
int undoChecks = 0;              // how often steps were undone all the way back to the start
size_t lastCheckedAt = SIZE_MAX; // keys left at the last check

void undoEverythingAndBack() {
    if (!editor.slots[0].buffer) return; // before start-up's buffers, or after the exit path
    uint8_t redraw[3];
    for (int i = 0; i < 3; ++i) redraw[i] = editor.slots[i].redraw;
    const Slots now = slotsNow();
    const UndoHistoryUse use = undoHistoryUse();
    size_t undone = 0;
    while (undoSlotChange()) ++undone;
    if (undone != use.undoable) _exit(11);
    if (use.dropped == 0) {
        // A Save before a slot's first step renames it outside any step, for good.
        Slots sounds = slotsNow();
        for (size_t i = 0; i < 3; ++i) sounds[i].name = startSlots[i].name;
        if (sounds != startSlots) _exit(12);
        if (undone > 0) ++undoChecks;
    }
    for (size_t i = 0; i < undone; ++i)
        if (!redoSlotChange()) _exit(13);
    if (slotsNow() != now || undoHistoryUse().redoable != use.redoable) _exit(13);
    for (int i = 0; i < 3; ++i) editor.slots[i].redraw = redraw[i];
}

// The count of checks goes to the parent in a file beside the session's.
[[noreturn]] void endSession(int status) {
    if (FILE* out = std::fopen("undo-checks", "w")) {
        std::fprintf(out, "%d", undoChecks);
        std::fclose(out);
    }
    _exit(status);
}

void beforeEachKey() {
    checkSlots();
    const size_t left = headlessKeysLeft();
    if (left % 40 == 0 && left != lastCheckedAt) {
        lastCheckedAt = left;
        undoEverythingAndBack();
    }
}

void endOfKeys() {
    undoEverythingAndBack();
    endSession(0);
}

Session makeSession(unsigned seed) {
    std::mt19937 rng(seed);
    Session s;
    s.dir = scratchDir("session-" + std::to_string(seed));
    fs::create_directories(s.dir / "sub");
    for (const char* name : {"a.raw", "b.raw", "c.raw"}) {
        s.inputs[name] = randomSound(rng);
        writeFileBytes(s.dir / name, s.inputs[name]);
    }
    if (rng() % 5) writeFileBytes(s.dir / "zummarix.cfg", settingsTexts[rng() % std::size(settingsTexts)]);
    const unsigned argCount = rng() % 5; // four names load nothing
    for (unsigned i = 0; i < argCount; ++i) s.args.push_back(names[rng() % 3]);
    s.keys.push_back({false, ' '}); // the title
    while (s.keys.size() < size_t(keysPerSession)) addRandomKeys(rng, s.keys);
    return s;
}

int runSession(const Session& s) {
    return statusOfChild(false, [&] {
        alarm(secondsPerSession);
        if (!std::freopen("/dev/null", "w", stdout)) return 97; // the farewell of sessions that leave
        if (chdir(s.dir.c_str()) != 0) return 98;
        headlessReset();
        for (const Key& k : s.keys) {
            if (k.extended) headlessQueueExtended(k.code);
            else headlessQueueKey(k.code);
        }
        startSlots = slotsAtStart(s);
        headlessSetBeforeRead(beforeEachKey);
        headlessSetOutOfKeys(endOfKeys);
        std::vector<std::string> argv = {"zummarix"};
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        runZummarix(int(raw.size() - 1), raw.data());
        checkSlots();
        endSession(0);
    });
}

// What a finished session left: files it wrote, and the settings file.
std::string problemsLeft(const Session& s) {
    std::string problems;
    for (const fs::path& folder : {s.dir, s.dir / "sub"}) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            const std::string name = fs::relative(entry.path(), s.dir).string();
            if (name == "keys.txt" || name == "zummarix.cfg" || name == "undo-checks") continue;
            auto input = s.inputs.find(name);
            if (input != s.inputs.end() && readFileText(entry.path()) == input->second) continue;
            const auto size = entry.file_size();
            if (size < 1 || size > 65535) problems += " " + name + " has " + std::to_string(size) + " bytes;";
        }
    }
    if (fs::exists(s.dir / "zummarix.cfg")) {
        const std::string cfg = readFileText(s.dir / "zummarix.cfg");
        bool original = false;
        for (const char* text : settingsTexts) original = original || cfg == text;
        static const std::regex form("-?[0-9]+,[0-9a-f]+,[^ \t\r\n]*");
        if (!original && !std::regex_match(cfg, form)) problems += " settings file holds \"" + cfg + "\";";
    }
    return problems;
}

TEST(RandomSessions, KeepLengthsInBoundsAndWriteOnlyWholeFiles) {
    std::vector<unsigned> seeds;
    if (const char* one = std::getenv("ZX_SESSION_SEED")) seeds.push_back(unsigned(std::strtoul(one, nullptr, 10)));
    else
        for (int i = 1; i <= sessionCount; ++i) seeds.push_back(unsigned(i));

    const std::map<int, const char*> causes = {
        {10, ": a slot's length left 0..65,534"},
        {11, ": Ctrl+Z could not take back every step it held"},
        {12, ": undoing everything did not give back the sounds loaded at start-up"},
        {13, ": redoing everything did not bring the slots back as they stood"},
    };
    size_t keys = 0;
    long undoChecksDone = 0;
    for (unsigned seed : seeds) {
        Session s = makeSession(seed);
        keys += s.keys.size();
        const int status = runSession(s);
        const auto cause = causes.find(status);
        EXPECT_EQ(status, 0) << "seed " << seed
                             << (cause != causes.end() ? cause->second : ": crashed, hung or a sanitizer report");
        EXPECT_EQ(problemsLeft(s), "") << "seed " << seed;
        undoChecksDone += std::strtol(readFileText(s.dir / "undo-checks").c_str(), nullptr, 10);
        if (!HasFailure()) fs::remove_all(s.dir);
    }
    EXPECT_GE(undoChecksDone, long(seeds.size())) << "too few sessions were undone back to their start";
    std::printf("[ sessions ] %zu sessions, %zu keys, undone to the start %ld times\n", seeds.size(), keys,
                undoChecksDone);
}

// ---- The same sessions in English ------------------------------------------------

// Fed one raw read at a time: while a question is up, "i" and "y" change
// places (either case), so that the English session answers where the
// Hungarian one does and ignores what it ignores. A question is up when the
// status bar is one of the three the questions draw.
constexpr int barLeft = 366, barTop = 185, barRight = 590, barBottom = 196;

std::vector<std::vector<uint8_t>> questionBars;
std::vector<uint8_t> feed; // raw reads
size_t fed = 0;
int answersMapped = 0;

std::vector<uint8_t> statusBar() {
    std::vector<uint8_t> bar;
    for (int y = barTop; y <= barBottom; ++y)
        for (int x = barLeft; x <= barRight; ++x)
            bar.push_back(framebuffer()[size_t(y) * size_t(screenWidth()) + size_t(x)]);
    return bar;
}

void drawQuestionBars() {
    for (Question q : {Question::quit, Question::carryOut, Question::cutEnd}) {
        initGraph(adapterCga, cgaHighMode);
        headlessReset();
        headlessQueueKey('n');
        headlessQueueKey('N');
        askYesNo(q);
        questionBars.push_back(statusBar());
        closeGraph();
    }
    headlessReset();
}

uint8_t mapped(uint8_t key) {
    switch (key) {
    case 'i': return 'y';
    case 'y': return 'i';
    case 'I': return 'Y';
    case 'Y': return 'I';
    default: return key;
    }
}

void feedOneRead() {
    if (fed == feed.size()) {
        if (FILE* out = std::fopen("answers-mapped", "w")) {
            std::fprintf(out, "%d", answersMapped);
            std::fclose(out);
        }
        _exit(0);
    }
    uint8_t key = feed[fed++];
    if (graphicsOpen() && screenWidth() == 640) {
        const std::vector<uint8_t> bar = statusBar();
        for (const auto& question : questionBars)
            if (bar == question && mapped(key) != key) {
                if (programLanguage() == Language::english) key = mapped(key);
                ++answersMapped;
            }
    }
    headlessQueueKey(key);
}

int runInLanguage(const Session& s, const fs::path& dir, Language language) {
    return statusOfChild(false, [&] {
        alarm(secondsPerSession);
        if (!std::freopen("/dev/null", "w", stdout)) return 97;
        if (chdir(dir.c_str()) != 0) return 98;
        setProgramLanguage(language);
        drawQuestionBars();
        for (const Key& k : s.keys) {
            if (k.extended) feed.push_back(0);
            feed.push_back(k.code);
        }
        headlessSetOutOfKeys(feedOneRead);
        std::vector<std::string> argv = {"zummarix"};
        argv.insert(argv.end(), s.args.begin(), s.args.end());
        std::vector<char*> raw;
        for (std::string& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        runZummarix(int(raw.size() - 1), raw.data());
        fed = feed.size(); // the program left: the keys after its last read go unread
        feedOneRead();
        return 96;
    });
}

std::map<std::string, std::string> filesIn(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file() && entry.path().filename() != "answers-mapped")
            files[fs::relative(entry.path(), dir).string()] = readFileText(entry.path());
    return files;
}

TEST(RandomSessions, InEnglishWithTheAnswersMappedLeaveTheSameFiles) {
    constexpr unsigned englishSessions = 100;
    int mappedInAll = 0;
    for (unsigned seed = 1; seed <= englishSessions; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Session s = makeSession(seed);
        const fs::path hu = s.dir.string() + "-hu", en = s.dir.string() + "-en";
        for (const fs::path& copy : {hu, en}) {
            fs::remove_all(copy);
            fs::copy(s.dir, copy, fs::copy_options::recursive);
        }
        ASSERT_EQ(runInLanguage(s, hu, Language::hungarian), 0);
        ASSERT_EQ(runInLanguage(s, en, Language::english), 0);
        // The Hungarian session met the same questions with the same keys.
        EXPECT_EQ(readFileText(hu / "answers-mapped"), readFileText(en / "answers-mapped"));
        const auto huFiles = filesIn(hu), enFiles = filesIn(en);
        EXPECT_EQ(huFiles.size(), enFiles.size());
        for (const auto& [name, bytes] : huFiles) {
            const auto other = enFiles.find(name);
            if (other == enFiles.end()) ADD_FAILURE() << name << " only in Hungarian";
            else EXPECT_TRUE(other->second == bytes) << name << " differs";
        }
        mappedInAll += int(std::strtol(readFileText(en / "answers-mapped").c_str(), nullptr, 10));
        if (!HasFailure())
            for (const fs::path& dir : {s.dir, hu, en}) fs::remove_all(dir);
    }
    // Random keys seldom answer "i" (most sessions leave at their first "0 i"):
    // these seeds map some fifty answers, and a mapping that never happens
    // would prove nothing.
    EXPECT_GE(mappedInAll, 10);
    std::printf("[ sessions ] %u sessions in English, %d answers mapped\n", englishSessions, mappedInAll);
}

} // namespace
