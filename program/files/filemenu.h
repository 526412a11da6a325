// SPDX-License-Identifier: GPL-2.0-or-later
// The File submenu (key "1"): Load, Save, Output port, Directory.
#pragma once

void runFileMenu();
