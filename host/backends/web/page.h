// SPDX-License-Identifier: GPL-2.0-or-later
// The bridge between the browser back end's C++ and the page's own script
// (page.js): what the C++ side asks of the page.
//
// The program runs on the browser's one thread, so the page lives only while
// the program gives control back. The calls marked "yields" do that: ASYNCIFY
// unwinds the program's stack, the browser runs its events, timers and
// animation frames, and the call returns when its promise settles, the
// program's stack as it was. Before each yield the page is offered the
// current framebuffer, which it draws at the next animation frame if it
// changed. Everything else returns at once.
#pragma once
#include <cstdint>

#include "program/dos/port.h"

double pageNowMs(); // the page's steady clock, performance.now()
int pageAdapter();  // the adapter class to report: ?adapter=N, else 9 (VGA)
void pageScreenOpened(int width, int height);
void pageScreenClosed(); // graphics left: the farewell is coming

void pageSleep(double ms);           // yields: for about `ms` (a timer; it may run late)
void pageYield();                    // yields: as briefly as the browser allows
void pageAwaitKey(double timeoutMs); // yields: until a key press reached zxKeyDown, or timeoutMs (< 0: none)

void pageTextEntry(bool reading);  // a field reads text: the soft keyboard, where the key pad is shown
void pageOpenFiles();              // yields: the stored files loaded, demo sounds on a first visit, cwd there
void pageProgramEnded(int status); // yields: the files stored, the farewell shown in the page

// Sound. The worklet renders the DAC from a sound's port writes; where there
// is none, the back end renders here and pushes 16-bit mono samples at
// pageAudioRate(). What comes before the audio could start (it needs the
// user's first key) is kept and played when it does: none is dropped.
int pageAudioRate();
bool pageAudioRendersWrites(); // the worklet takes this sound's writes
void pageAudioWrites(const PortWriteRecord* writes, int count, bool endsSound);
void pageAudioSoundEnds(double soundMs); // the sound's writes are all given; it lasts this long
bool pageAudioPlaying();                 // a sound given has not yet played to its end
void pageAudioPush(const int16_t* samples, int count);
double pageAudioAheadMs(); // pushed and not yet heard, by the audio clock
void pageAudioIdle();      // nothing more comes for now
