// The File submenu (key "1"): Load, Save, Output port, Directory.
#pragma once

void runFileMenu();
