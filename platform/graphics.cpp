/*
 * Answers the graphics calls without drawing anything. Drawing calls ignore their arguments, so
 * the buffer keeps its initial zeros and its version stays 0. Only the colour persists, from
 * setColor to getColor.
 */
#include "platform/graphics.h"
// STUB: replaced by the real framebuffer library
#include <vector>
// 128000 bytes, zero-filled by the vector; the size must match screenWidth times screenHeight.
static std::vector<uint8_t> fb(640 * 200);
static uint32_t ver = 0;
static int colour = 1;
int detectGraphics() { return adapterVga; }
void registerBuiltinDrivers() {}
void initGraph(int, int) {}
void closeGraph() {}
bool graphicsOpen() { return true; }
int screenWidth() { return 640; }
int screenHeight() { return 200; }
const uint8_t* framebuffer() { return fb.data(); }
uint32_t framebufferVersion() { return ver; }
void clearDevice() {}
void setColor(int c) { colour = c; }
int getColor() { return colour; }
void setLineStyle(int) {}
void line(int, int, int, int) {}
void rectangle(int, int, int, int) {}
void putPixel(int, int, int) {}
int getPixel(int, int) { return 0; }
void setFillStyle(int, int) {}
void floodFill(int, int, int) {}
// Enough for any rectangle, since getImage stores nothing in the caller's buffer.
unsigned imageSize(int, int, int, int) { return 4; }
void getImage(int, int, int, int, uint8_t*) {}
void putImage(int, int, const uint8_t*, int) {}
void registerStrokedFont() {}
void setTextStyle(int, int, int) {}
void outTextXY(int, int, const char*) {}
int textWidth(const char*) { return 0; }
