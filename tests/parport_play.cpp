// SPDX-License-Identifier: GPL-2.0-or-later
// parport_play: the program on the headless back end, each port write also
// handed to the real port's writer (host/parport/parport.h) at the moment it
// is made, as the window hands it; the program's asking for a key ends a
// sound there too. Tests run it with the ppdev stand-in preloaded.
//
//   parport_play [--machine M] KEYS-FILE [sound files...]
//
// ZUMMARIX_LPT chooses the port as for the window. At the end it prints
// "emulated N", the writes no real port took (the window's DAC plays those),
// and, for the last sound, "late N of M". Status 2 for a bad command line.
#include "program/core/program.h"
#include "host/backends/headless/headless.h"
#include "host/backends/headless/keyscript.h"
#include "host/machine/periodmachine.h"
#include "host/parport/parport.h"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

uint64_t emulatedWrites = 0;

void toPort(const PortWriteRecord& w) {
    if (!parportWrite(w.port, w.value, w.timeNs)) ++emulatedWrites;
}

[[noreturn]] void finish() {
    parportStop();
    ParportSound last = parportLastSound();
    std::printf("emulated %llu\nlate %llu of %llu\n", (unsigned long long)emulatedWrites, (unsigned long long)last.late,
                (unsigned long long)last.bytes);
    std::fflush(nullptr);
    std::_Exit(0);
}

} // namespace

int main(int argc, char** argv) {
    int k = 1;
    if (k + 1 < argc && std::string(argv[k]) == "--machine") {
        MachineCosts costs;
        if (!parseMachine(argv[k + 1], costs)) return 2;
        setMachineCosts(costs);
        k += 2;
    }
    if (k >= argc) return 2;
    std::ifstream in(argv[k], std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    KeyScript script;
    KeyScriptError error;
    if (!in.good() && !in.eof()) return 2;
    if (!parseKeyScript(text, script, error)) return 2;

    headlessReset();
    for (uint8_t key : script.keys) headlessQueueKey(key);
    headlessSetOnPortWrite(toPort);
    headlessSetBeforeRead(parportSoundEnded);
    headlessSetOutOfKeys(finish);
    parportStart();

    std::vector<char*> programArgv{argv[0]};
    for (int a = k + 1; a < argc; ++a) programArgv.push_back(argv[a]);
    programArgv.push_back(nullptr);
    runZummarix(int(programArgv.size()) - 1, programArgv.data());
    finish();
}
