#include "platform/dac.h"
// STUB
bool writeDacWav(const std::string&, const std::vector<PortWriteRecord>&, uint64_t, int) { return false; }
