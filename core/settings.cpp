#include "core/settings.h"
// STUB
void readSettings() {}
void writeSettings() {}
void scanSettings(const std::string&, int16_t&, uint16_t&, std::string&) {}
std::string formatSettings(int16_t, uint16_t, const std::string&) { return {}; }
