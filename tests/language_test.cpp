// SPDX-License-Identifier: GPL-2.0-or-later
// The screens in English against the same screens in Hungarian: the same
// drawing with only the texts changed (each text asked for at the same place,
// every pixel outside the boxes the texts were drawn in alike), the answer
// keys of each language, the farewell, and the setting as the runner, the
// window's variable and the converter take it.
#include <gtest/gtest.h>
#include "host/backends/headless/headless.h"
#include "host/backends/headless/keyscript.h"
#include "program/core/program.h"
#include "program/dos/graphics.h"
#include "program/dos/language.h"
#include "tests/runner_test_support.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ---- One screen, drawn in a child ------------------------------------------------

struct Drawn {
    Screen screen;
    std::vector<TextBox> boxes; // since the screen was last cleared
};

std::vector<TextBox> boxes;

// When the program asks for a key after the last: the screen and the boxes
// to a file, and the child ends.
[[noreturn]] void writeDrawnAndEnd() {
    FILE* out = std::fopen("drawn.bin", "wb");
    if (!out) _exit(95);
    const int size[3] = {screenWidth(), screenHeight(), int(boxes.size())};
    std::fwrite(size, sizeof size, 1, out);
    std::fwrite(framebuffer(), 1, size_t(size[0]) * size_t(size[1]), out);
    std::fwrite(boxes.data(), sizeof(TextBox), boxes.size(), out);
    _exit(std::fclose(out) == 0 ? 0 : 94);
}

// A slot of 70,000 bytes (Save asks before it cuts the file) and a short one.
fs::path sessionDir(const std::string& name) {
    fs::path dir = scratchDir(name);
    writeFileBytes(dir / "long.raw", std::string(70000, '\x20'));
    writeFileBytes(dir / "short.raw", readFileText(fs::path(ZX_SOURCE_DIR) / "samples" / "drum.raw"));
    return dir;
}

Drawn drawIn(Language language, const std::string& keys, const fs::path& dir) {
    const int status = statusOfChild(false, [&] {
        if (chdir(dir.c_str()) != 0 || !std::freopen("/dev/null", "w", stdout)) return 98;
        KeyScript script;
        KeyScriptError error;
        if (!parseKeyScript(keys, script, error)) return 97;
        headlessReset();
        for (uint8_t key : script.keys) headlessQueueKey(key);
        headlessSetOutOfKeys(writeDrawnAndEnd);
        setProgramLanguage(language);
        recordTextBoxes(&boxes);
        std::string arg0 = "zummarix", arg1 = "long.raw", arg2 = "short.raw";
        char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
        runZummarix(3, argv);
        return 96; // the program ended before the keys did
    });
    Drawn drawn;
    if (status != 0) {
        ADD_FAILURE() << "the child ended with " << status;
        return drawn;
    }
    const std::string data = readFileText(dir / "drawn.bin");
    int size[3] = {};
    if (data.size() < sizeof size) return drawn;
    std::memcpy(size, data.data(), sizeof size);
    const size_t pixels = size_t(size[0]) * size_t(size[1]);
    if (data.size() != sizeof size + pixels + size_t(size[2]) * sizeof(TextBox)) return drawn;
    drawn.screen.width = size[0];
    drawn.screen.height = size[1];
    drawn.screen.pixels.assign(data.begin() + sizeof size, data.begin() + std::ptrdiff_t(sizeof size + pixels));
    drawn.boxes.resize(size_t(size[2]));
    std::memcpy(drawn.boxes.data(), data.data() + sizeof size + pixels, size_t(size[2]) * sizeof(TextBox));
    return drawn;
}

// Two columns more on the right: the title's credits line is put back two
// columns right of where it was drawn (program/intro/title.cpp).
bool inAnyBox(const std::vector<TextBox>& list, int x, int y) {
    for (const TextBox& b : list)
        if (x >= b.left && x <= b.right + 2 && y >= b.top && y <= b.bottom) return true;
    return false;
}

// ---- Every screen ----------------------------------------------------------------

struct ScreenCase {
    const char* name;
    const char* keys;
};

const ScreenCase screens[] = {
    {"title", ""},
    {"main", "Space"},
    {"fast drawing off", "Space Enter"},
    {"slot 2 current", "Space Tab"},
    {"quit question", "Space 0"},
    {"mix question", "Space 3"},
    {"reverse question", "Space 5"},
    {"mirror question", "Space 6"},
    {"file menu", "Space 1"},
    {"load field", "Space 1 1 x"},
    {"load not found", "Space 1 1 \"none\" Enter"},
    {"save question before a cut", "Space 1 2 Enter"},
    {"port field", "Space 1 3"},
    {"folder field", "Space 1 4"},
    {"volume", "Space 2 Up Up"},
    {"volume applied", "Space 2 Up Enter"},
    {"cut", "Space 4 Right Right Right"},
    {"fade", "Space 7 Left"},
    {"echo", "Space 8 Down Right"},
};

TEST(EnglishScreens, DrawTheHungarianOnesWithOnlyTheTextsChanged) {
    for (const ScreenCase& c : screens) {
        SCOPED_TRACE(c.name);
        const fs::path dir = sessionDir("screens");
        const Drawn hu = drawIn(Language::hungarian, c.keys, dir);
        const Drawn en = drawIn(Language::english, c.keys, dir);
        ASSERT_TRUE(hu.screen.valid() && en.screen.valid());
        ASSERT_EQ(hu.screen.width, en.screen.width);
        ASSERT_EQ(hu.screen.height, en.screen.height);
        // The same texts asked for in the same order at the same places.
        ASSERT_EQ(hu.boxes.size(), en.boxes.size());
        ASSERT_FALSE(hu.boxes.empty());
        // A message centred on the bar keeps its centre instead.
        for (size_t i = 0; i < hu.boxes.size(); ++i) {
            const TextBox &h = hu.boxes[i], &e = en.boxes[i];
            EXPECT_TRUE(h.x == e.x || h.left + h.right == e.left + e.right) << "text " << i << " at " << h.x;
            EXPECT_EQ(h.y, e.y) << "text " << i;
        }
        int outside = 0, inside = 0;
        for (int y = 0; y < hu.screen.height; ++y)
            for (int x = 0; x < hu.screen.width; ++x) {
                if (hu.screen.at(x, y) == en.screen.at(x, y)) continue;
                if (inAnyBox(hu.boxes, x, y) || inAnyBox(en.boxes, x, y)) ++inside;
                else ++outside;
            }
        EXPECT_EQ(outside, 0) << "pixels outside the texts differ";
        EXPECT_GT(inside, 0) << "the English screen shows the Hungarian texts";
    }
}

// ---- The answer keys and the farewell, through the runner ------------------------

HeadlessRun runIn(const std::string& language, const std::string& keys) {
    return runHeadless(scratchDir("answers"), keys, {"--language", language});
}

TEST(EnglishAnswers, TheQuestionsTakeTheKeysOfTheirLanguage) {
    struct Case {
        const char* language;
        const char* answer;
        bool quits;
    };
    const Case cases[] = {
        {"hu", "i", true}, {"hu", "I", true},  {"hu", "y", false}, {"hu", "n", false}, {"en", "y", true},
        {"en", "Y", true}, {"en", "i", false}, {"en", "n", false}, {"EN", "y", true},  {"en", "N", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.answer);
        // An answer that is not one leaves the question up; "n" after it ends
        // it, and then the main screen waits for a key.
        HeadlessRun run = runIn(c.language, std::string("Space 0 ") + c.answer);
        EXPECT_EQ(run.status, c.quits ? 0 : 3);
        EXPECT_EQ(!run.out.empty(), c.quits) << "the farewell";
    }
}

TEST(EnglishFarewell, HasTheHungarianLinesInEnglishCentredAsThey) {
    const HeadlessRun hu = runIn("hu", "Space 0 i");
    const HeadlessRun en = runIn("en", "Space 0 y");
    ASSERT_EQ(hu.status, 0);
    ASSERT_EQ(en.status, 0);
    auto lines = [](const std::string& text) {
        std::vector<std::string> out(1);
        for (char ch : text) {
            if (ch == '\n') out.emplace_back();
            else out.back().push_back(ch);
        }
        return out;
    };
    const std::vector<std::string> huLines = lines(hu.out), enLines = lines(en.out);
    ASSERT_EQ(huLines.size(), enLines.size());
    EXPECT_NE(hu.out, en.out);
    for (size_t i = 0; i < huLines.size(); ++i) {
        SCOPED_TRACE(enLines[i]);
        EXPECT_EQ(huLines[i].empty(), enLines[i].empty());
        EXPECT_LE(enLines[i].size(), 80u);
        if (enLines[i].empty()) continue;
        const size_t indent = enLines[i].find_first_not_of(' ');
        const size_t text = enLines[i].size() - indent;
        // The thanks and the goodbye keep their columns; the others are centred.
        if (i == 1 || enLines[i].find("Goodbye") != std::string::npos)
            EXPECT_EQ(indent, huLines[i].find_first_not_of(' '));
        else EXPECT_EQ(indent, (80 - text) / 2);
    }
    EXPECT_NE(en.out.find("Thank you for using the program."), std::string::npos);
}

// ---- The setting -------------------------------------------------------------------

TEST(LanguageSetting, TheVariableChoosesAndTheOptionWinsOverIt) {
    struct Case {
        const char* variable; // nullptr: not set
        std::vector<std::string> options;
        const char* quitKey; // the key that answers yes in the language chosen
        const char* message; // on standard error, or ""
    };
    const Case cases[] = {
        {nullptr, {}, "i", ""},
        {"en", {}, "y", ""},
        {"hu", {}, "i", ""},
        {"en", {"--language", "hu"}, "i", ""},
        {"hu", {"--language=en"}, "y", ""},
        {"de", {}, "i", "ZUMMARIX_LANGUAGE must be hu or en, not de"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable ? c.variable : "(none)") + " " + (c.options.empty() ? "" : c.options[0]));
        const fs::path dir = scratchDir("setting");
        writeFileBytes(dir / "keys.txt", std::string("Space 0 ") + c.quitKey);
        std::string command = "cd " + shellQuote(dir.string()) + " && LANG=en_GB.UTF-8 LC_ALL=en_GB.UTF-8 " +
                              (c.variable ? std::string("ZUMMARIX_LANGUAGE=") + c.variable : std::string("")) + " " +
                              shellQuote(ZX_HEADLESS) + " --keys keys.txt";
        for (const std::string& o : c.options) command += " " + shellQuote(o);
        command += " >out.txt 2>err.txt";
        if (!c.variable) command = "unset ZUMMARIX_LANGUAGE; " + command;
        const int raw = std::system(command.c_str());
        EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0) << readFileText(dir / "err.txt");
        EXPECT_NE(readFileText(dir / "err.txt").find(c.message), std::string::npos);
    }
}

TEST(LanguageSetting, AnUnknownLanguageIsRefusedByTheRunnerAndTheConverter) {
    const fs::path dir = scratchDir("unknown");
    HeadlessRun run = runHeadless(dir, "Space", {"--language", "de"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--language must be hu or en, not de"), std::string::npos) << run.err;

    writeFileBytes(dir / "s.raw", std::string(100, '\x7f'));
    for (const char* language : {"en", "hu", "de"}) {
        SCOPED_TRACE(language);
        const std::string command = "cd " + shellQuote(dir.string()) + " && " + shellQuote(ZX_CONVERT) +
                                    " info s.raw --language " + language + " >out.txt 2>err.txt";
        const int raw = std::system(command.c_str());
        const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        if (std::string(language) == "de") {
            EXPECT_EQ(status, 2);
            EXPECT_NE(readFileText(dir / "err.txt").find("--language must be hu or en, not de"), std::string::npos);
        } else {
            EXPECT_EQ(status, 0) << readFileText(dir / "err.txt");
            EXPECT_NE(readFileText(dir / "out.txt").find("length"), std::string::npos); // English in either
        }
    }
}

} // namespace
