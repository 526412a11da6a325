// SPDX-License-Identifier: GPL-2.0-or-later
// Where the picture goes on the host's screen. The DOS screen's pixels were
// not square: a 640x200 or 720x348 picture filled a 4:3 monitor. The window
// shows it stretched by whole numbers per axis (2x5, 2x3), so every pixel
// stays sharp and the picture stands within 5% of 4:3; a smaller display gets
// the largest picture of the same shape that fits.
//
// Pure arithmetic, no SDL; all sizes in host pixels.
#pragma once

struct PictureSize {
    int width = 0;
    int height = 0;
};

struct PictureRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// How far width:height may stray from 4:3, as a fraction.
constexpr double aspectTolerance = 0.05;

constexpr double aspectError(long width, long height) {
    double ratio = double(width) * 3.0 / (double(height) * 4.0);
    return ratio > 1.0 ? ratio - 1.0 : 1.0 - ratio;
}

// The smallest per-axis integer stretch of the screen that looks 4:3 enough;
// plain 4:3 for a screen no stretch up to 16 can fit.
constexpr PictureSize basePictureSize(int screenWidth, int screenHeight) {
    PictureSize best;
    long bestArea = 0;
    double bestError = 1.0;
    for (int sy = 1; sy <= 16; ++sy)
        for (int sx = 1; sx <= 16; ++sx) {
            long w = long(screenWidth) * sx, h = long(screenHeight) * sy;
            double err = aspectError(w, h);
            if (err > aspectTolerance) continue;
            long area = w * h;
            if (bestArea == 0 || area < bestArea || (area == bestArea && err < bestError)) {
                best = {int(w), int(h)};
                bestArea = area;
                bestError = err;
            }
        }
    if (bestArea == 0) best = {screenHeight * 4 / 3, screenHeight};
    return best;
}

// The largest rectangle of the shape `shape` inside `area`, centred in it:
// the picture inside a window of any size, with black bars beside or above it.
constexpr PictureRect fitPicture(PictureSize area, PictureSize shape) {
    if (area.width <= 0 || area.height <= 0 || shape.width <= 0 || shape.height <= 0) return {};
    long w = area.width, h = area.height;
    // Compare area.w / area.h with shape.w / shape.h without rounding.
    if (w * shape.height > h * shape.width) w = (h * shape.width + shape.height / 2) / shape.height;
    else h = (w * shape.height + shape.width / 2) / shape.width;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    return {int((area.width - w) / 2), int((area.height - h) / 2), int(w), int(h)};
}

// The window's size when graphics opens: the largest whole multiple of the
// base stretch that fits `usable` (the display less panels and the window's
// frame), else the largest picture of that shape that fits.
constexpr PictureSize windowPictureSize(int screenWidth, int screenHeight, PictureSize usable) {
    PictureSize base = basePictureSize(screenWidth, screenHeight);
    if (usable.width <= 0 || usable.height <= 0) return base; // display unknown: hope for the best
    int k = 1;
    while (base.width * (k + 1) <= usable.width && base.height * (k + 1) <= usable.height) ++k;
    if (base.width * k <= usable.width && base.height * k <= usable.height) return {base.width * k, base.height * k};
    PictureRect r = fitPicture(usable, base);
    return {r.width, r.height};
}
