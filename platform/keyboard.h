// Keyboard: stands in for the DOS console's key test and key read.
// A key press gives one byte; an extended key (arrows, function keys, Alt+
// letters) gives two reads, 0 and then its PC scan code. Letters with accents
// arrive as their DOS code page bytes. Nothing is echoed.
#pragma once

bool keyWaiting();  // is a key waiting? never blocks
int readRawKey();   // blocks until a key comes, sleeping (no busy wait); 0..255
