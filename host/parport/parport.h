// SPDX-License-Identifier: GPL-2.0-or-later
// The machine's real parallel port behind the emulated one: a DAC on the data
// lines of /dev/parportN (Linux ppdev) hears playback's writes on time.
//
// ZUMMARIX_LPT chooses it, a setting of the machine, never of the program:
// - a device name (/dev/parport0): that port. It answers at its base address
//   (/proc/sys/dev/parport/parportN/base-addr); a port whose base the program
//   cannot reach there (a card on the PCI bus, or no base to be read) answers
//   at 0x378 and 0x278 as well, the two addresses the Output port offers.
// - "auto": every parallel port the kernel lists, each at its own base, so the
//   File menu's Output port (0x378 or 0x278) chooses between them.
// A write to any other address, and every write while no port could be had,
// goes to the emulated DAC as before.
//
// A sound is the run of writes between two key requests. Its first write to a
// port claims it (PPCLAIM; PPEXCL once an open, before the first); each byte
// is one PPWDATA at its emulated time, counted in real time from that first
// write: the writer sleeps to just before it (clock_nanosleep, TIMER_ABSTIME)
// and spins on CLOCK_MONOTONIC the rest. While it plays the thread runs
// SCHED_FIFO where the user may, else at its normal priority; the memory is
// locked once, at the first port opened, where the user may. A late byte is
// still written, every byte in order; the late ones are counted. A byte more
// than a few periods late is a stall: the level holds and the rest of the
// sound moves by it, never a burst of the bytes due meanwhile. At the end of
// the sound the port is released (PPRELEASE); its lines keep the last level.
//
// Every trouble (no access, a port another program holds, a port where the
// Output port does not reach, a claim or write the driver refuses) is one
// line on stderr, and the emulated DAC plays instead: for good when the port
// cannot be had, for the rest of the sound after a fault in the middle of it.
//
// Plain POSIX, no SDL: the window calls it, and so do the stand-in's tests
// and the timing benchmark.
#pragma once
#include <cstdint>

// Reads ZUMMARIX_LPT and opens the port(s) it names; a line on stderr for each
// that cannot be opened. Without the setting nothing is opened, ever.
void parportStart();

// A port write at emulated time `emulatedNs`. True when a real port took it
// (written on time, before this returns); false when it is the emulated
// DAC's.
bool parportWrite(uint16_t port, uint8_t value, uint64_t emulatedNs);

// The program asks for a key: the sound, if one played, has ended.
void parportSoundEnded();

// Releases and closes every port.
void parportStop();

// While a sound plays, `service` is called when the next byte is at least
// 2 ms away (at most every 20 ms), and at least once a second in any case
// (then a byte may come late): the window keeps its events moving there.
void parportSetService(void (*service)());

// Whether a sound may ask for SCHED_FIFO (it may unless told otherwise: to
// measure a writer without it).
void parportAllowRealtime(bool allow);

// How the last sound went.
constexpr uint64_t parportLateNs = 10'000; // written later than this after its time: late
// A byte later than this many of its periods (and than parportLateNs) is a
// stall: the rest of the sound moves by its lateness.
constexpr uint64_t parportStallPeriods = 3;

struct ParportSound {
    uint64_t bytes = 0;           // written to the real port
    uint64_t late = 0;            // of those, written more than parportLateNs after their time
    uint64_t latestNs = 0;        // the largest lateness
    uint64_t stalls = 0;          // bytes so late (parportStallPeriods) that the rest of the sound moved
    uint64_t stalledNs = 0;       // by this much in all
    uint64_t startRealNs = 0;     // CLOCK_MONOTONIC of the first write's due time
    uint64_t startEmulatedNs = 0; // its emulated time
    bool realtime = false;        // it ran SCHED_FIFO
};
ParportSound parportLastSound();
