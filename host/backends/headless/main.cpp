// SPDX-License-Identifier: GPL-2.0-or-later
// zummarix-headless: runs the program with keys from a script and no window,
// as fast as the machine allows, and leaves what a user would have seen and
// heard in files.
//
//   zummarix-headless [--keys FILE|-] [--snap-dir DIR] [--port-log FILE]
//                     [--wav FILE] [--adapter N] [--png[=XxY]] [--machine M]
//                     [--record FILE] [--language L] [--] [sound files...]
//   zummarix-headless --help | -h | --version
//
// --machine chooses the period machine (host/machine/periodmachine.h): a preset
// or a number of counting steps a second; the default machine otherwise.
//
// --record makes an audio file the capture device Ctrl+R records from
// (recordfile.h); without it there is none.
// --language chooses the screens' language (host/machine/language.h), as
// ZUMMARIX_LANGUAGE does when it is not given; Hungarian otherwise.
//
// --png writes the snapshots as PNG (NAME.png, final.png) in place of PGM,
// each pixel enlarged to X by Y (2x5 gives the 4:3 look of the monitor).
//
// Status: the program's own (0) when it ends by itself; 3 when it asks for a
// key after the script's last one (then DIR/final.pgm, the port log and the
// WAV are written and nothing else: no settings file, no farewell); 2 for a
// bad command line or key script, before the program starts; 1 when a file
// the runner was asked to write could not be written.
#include "program/core/program.h"
#include "host/audiofile/audiofile.h"
#include "program/dos/graphics.h"
#include "host/backends/headless/headless.h"
#include "program/dos/hostfile.h"
#include "host/backends/headless/keyscript.h"
#include "host/backends/headless/recordfile.h"
#include "host/machine/language.h"
#include "host/machine/periodmachine.h"
#include "host/png/screenpng.h"
#include "program/dos/timing.h"
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct RunnerOptions {
    std::string keysPath;    // empty: no keys
    std::string snapDir;     // empty: no final snapshot; snap: tokens go to "."
    std::string portLogPath; // empty: no port log
    std::string wavPath;     // empty: no WAV
    std::string recordPath;  // empty: no capture device
    int adapter = adapterVga;
    bool png = false; // snapshots as PNG
    int pngScaleX = 1, pngScaleY = 1;
    std::vector<std::string> programArgs;
};

RunnerOptions options;
KeyScript script;
size_t nextSnap = 0;       // the first snapshot not yet taken
bool outputFailed = false; // some file asked for could not be written

void complain(const std::string& message) { std::fprintf(stderr, "zummarix-headless: %s\n", message.c_str()); }

std::string snapFile(const std::string& dir, const std::string& name) {
    return dir + "/" + name + (options.png ? ".png" : ".pgm");
}

std::string inSnapDir(const std::string& name) {
    return snapFile(options.snapDir.empty() ? std::string(".") : options.snapDir, name);
}

void takeSnapshot(const std::string& path) {
    bool written = options.png ? writeScreenPng(path, options.pngScaleX, options.pngScaleY) : writeScreenPgm(path);
    if (!written) {
        complain("cannot write the snapshot " + path);
        outputFailed = true;
    }
}

// Before-read hook: the snapshots placed before the next key are due now.
void takeDueSnapshots() {
    size_t keysRead = script.keys.size() - headlessKeysLeft();
    while (nextSnap < script.snaps.size() && script.snaps[nextSnap].keysBefore <= keysRead)
        takeSnapshot(inSnapDir(script.snaps[nextSnap++].name));
}

void writeRunFiles() {
    if (!options.portLogPath.empty()) {
        if (!replaceFile(options.portLogPath, headlessPortLogText())) {
            complain("cannot write the port log " + options.portLogPath);
            outputFailed = true;
        }
    }
    if (!options.wavPath.empty()) {
        // As heard: a sound played while the one before still rings waits for it.
        std::vector<PortWriteRecord> heard = headlessPortLog();
        uint64_t moved = dacSeparateSounds(heard, headlessSoundStarts());
        if (!writeDacWav(options.wavPath, heard, emulatedNanoseconds() + moved)) {
            complain("cannot write the sound " + options.wavPath);
            outputFailed = true;
        }
    }
}

// Out-of-keys handler: the run ends here, as if the machine were switched off
// while the program waits, so nothing of the program's own gets written.
[[noreturn]] void endWhenOutOfKeys() {
    if (!options.snapDir.empty()) takeSnapshot(snapFile(options.snapDir, "final"));
    writeRunFiles();
    std::fflush(nullptr);
    std::_Exit(outputFailed ? 1 : 3);
}

// --png or --png=XxY, X and Y 1 to 16.
bool parsePngScale(bool haveValue, std::string_view value) {
    options.png = true;
    if (!haveValue) return true;
    const char* end = value.data() + value.size();
    auto [afterX, errorX] = std::from_chars(value.data(), end, options.pngScaleX);
    if (errorX == std::errc{} && afterX < end && *afterX == 'x') {
        auto [afterY, errorY] = std::from_chars(afterX + 1, end, options.pngScaleY);
        if (errorY == std::errc{} && afterY == end && options.pngScaleX >= 1 && options.pngScaleX <= 16 &&
            options.pngScaleY >= 1 && options.pngScaleY <= 16)
            return true;
    }
    complain("--png takes a scale XxY of 1 to 16 each, not " + std::string(value));
    return false;
}

constexpr const char* usageText =
    "Usage: zummarix-headless [--keys FILE|-] [--snap-dir DIR] [--port-log FILE]\n"
    "                         [--wav FILE] [--adapter N] [--png[=XxY]] [--machine M]\n"
    "                         [--record FILE] [--language L] [--] [SOUND...]\n"
    "Runs the editor with the keys of a script and no window, and leaves what a\n"
    "user would have seen and heard in files.\n"
    "\n"
    "  --keys FILE|-     the key script (- reads standard input)\n"
    "  --snap-dir DIR    where snapshots go; DIR/final.pgm when the script runs out\n"
    "  --port-log FILE   every port write: microseconds, port, byte\n"
    "  --wav FILE        what the emulated DAC played, as a WAV file\n"
    "  --adapter N       the graphics adapter class to report (9 VGA, 7 Hercules)\n"
    "  --png[=XxY]       snapshots as PNG, each pixel enlarged X by Y (1 to 16)\n"
    "  --machine M       the period machine: a preset or counting steps a second\n"
    "  --record FILE     the sound Ctrl+R records, heard from its start (any audio\n"
    "                    file the converter reads)\n"
    "  --language L      the screens' language: hu (the default) or en\n"
    "  -h, --help        this text\n"
    "  --version         the version\n"
    "Status: the program's own; 3 when the script ran out; 2 for a bad command\n"
    "line or script; 1 when a file asked for could not be written.\n";

// False, after a message, when the command line is wrong. --help and
// --version end the run here.
bool parseCommandLine(int argc, char** argv) {
    int k = 1;
    for (; k < argc; ++k) {
        std::string_view arg = argv[k];
        if (arg == "--") {
            ++k;
            break;
        }
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            std::exit(0);
        }
        if (arg == "--version") {
            std::printf("zummarix-headless %s\n", ZX_VERSION);
            std::exit(0);
        }
        if (!arg.starts_with("--")) break;
        std::string_view name = arg, value;
        bool haveValue = false;
        if (size_t eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            haveValue = true;
        }
        if (name == "--png") {
            if (!parsePngScale(haveValue, value)) return false;
            continue;
        }
        std::string* target = nullptr;
        if (name == "--keys") target = &options.keysPath;
        else if (name == "--snap-dir") target = &options.snapDir;
        else if (name == "--port-log") target = &options.portLogPath;
        else if (name == "--wav") target = &options.wavPath;
        else if (name == "--record") target = &options.recordPath;
        else if (name != "--adapter" && name != "--machine" && name != "--language") {
            complain("unknown option " + std::string(arg));
            return false;
        }
        if (!haveValue) {
            if (k + 1 >= argc) {
                complain("option " + std::string(name) + " needs a value");
                return false;
            }
            value = argv[++k];
        }
        if (value.empty()) {
            complain("option " + std::string(name) + " needs a value");
            return false;
        }
        if (target) {
            *target = std::string(value);
            continue;
        }
        if (name == "--language") {
            Language language;
            if (!parseLanguage(value, language)) {
                complain("--language must be " + std::string(languageChoices) + ", not " + std::string(value));
                return false;
            }
            setProgramLanguage(language);
            continue;
        }
        if (name == "--machine") {
            MachineCosts costs;
            if (!parseMachine(value, costs)) {
                complain("--machine must be " + machineChoices() + ", not " + std::string(value));
                return false;
            }
            setMachineCosts(costs);
            continue;
        }
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.adapter);
        if (error != std::errc{} || end != value.data() + value.size()) {
            complain("--adapter needs a whole number, not " + std::string(value));
            return false;
        }
    }
    for (; k < argc; ++k) options.programArgs.emplace_back(argv[k]);
    return true;
}

// False, after a message, when the script cannot be read or has a bad token.
bool loadKeyScript() {
    if (options.keysPath.empty()) return true;
    std::string text;
    if (options.keysPath == "-") {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0) text.append(chunk, n);
    } else {
        std::ifstream in(options.keysPath, std::ios::binary);
        if (!in) {
            complain("cannot read the key script " + options.keysPath);
            return false;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    KeyScriptError error;
    if (!parseKeyScript(text, script, error)) {
        std::string where = options.keysPath == "-" ? "standard input" : options.keysPath;
        complain(where + " line " + std::to_string(error.line) + ": " + error.why + " '" + error.token + "'");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    chooseLanguage(std::getenv("ZUMMARIX_LANGUAGE"), "ZUMMARIX_LANGUAGE");
    if (!parseCommandLine(argc, argv) || !loadKeyScript()) return 2;
    if (std::string notice = rescueCopiesNotice(); !notice.empty())
        std::fprintf(stderr, "zummarix: %s\n", notice.c_str());

    headlessReset();
    headlessSetAdapter(options.adapter);
    if (!options.recordPath.empty()) {
        std::string why;
        if (!openRecordFile(options.recordPath, why)) {
            complain("cannot record from " + options.recordPath + ": " + why);
            return 2;
        }
        headlessSetCapture(recordFileCapture());
    }
    size_t nextWait = 0;
    for (size_t k = 0; k <= script.keys.size(); ++k) {
        for (; nextWait < script.waits.size() && script.waits[nextWait].keysBefore == k; ++nextWait)
            headlessQueueWait(script.waits[nextWait].milliseconds);
        if (k < script.keys.size()) headlessQueueKey(script.keys[k]);
    }
    headlessSetBeforeRead(takeDueSnapshots);
    headlessSetOutOfKeys(endWhenOutOfKeys);

    std::vector<char*> programArgv;
    programArgv.push_back(argv[0]);
    for (std::string& a : options.programArgs) programArgv.push_back(a.data());
    programArgv.push_back(nullptr);
    int status = runZummarix(int(programArgv.size()) - 1, programArgv.data());

    for (; nextSnap < script.snaps.size(); ++nextSnap)
        complain("the program ended before snap:" + script.snaps[nextSnap].name);
    writeRunFiles();
    std::fflush(nullptr);
    return (status == 0 && outputFailed) ? 1 : status;
}
