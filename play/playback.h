// Key "9": the current slot's bytes to outputPort, each after tuning + 1 counting steps.
#pragma once

void playSound();
