// SPDX-License-Identifier: GPL-2.0-or-later
// The framed, animated title screen at start and the farewell text at the end.
#pragma once

void showTitleScreen();
void showFarewell();
