// SPDX-License-Identifier: GPL-2.0-or-later
// The SDL back end's arithmetic: the picture's size and place in the window,
// and the schedule of timed waits, on a clock made up by the test.
#include <gtest/gtest.h>
#include "host/backends/common/pacing.h"
#include "host/backends/sdl/geometry.h"

namespace {

TEST(SdlGeometry, ScreenModesGetWholeNumberStretchesNear4To3) {
    struct Case {
        int screenWidth, screenHeight;
        PictureSize expected;
    };
    const Case cases[] = {
        {640, 200, {1280, 1000}}, // CGA: 2x5
        {720, 348, {1440, 1044}}, // Hercules: 2x3
        {640, 480, {640, 480}},   // already 4:3
    };
    for (const Case& c : cases) {
        PictureSize p = basePictureSize(c.screenWidth, c.screenHeight);
        EXPECT_EQ(p.width, c.expected.width) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_EQ(p.height, c.expected.height) << c.screenWidth << "x" << c.screenHeight;
        EXPECT_LE(aspectError(p.width, p.height), aspectTolerance);
    }
}

TEST(SdlGeometry, WindowSizeFitsTheDisplay) {
    struct Case {
        const char* what;
        int screenWidth, screenHeight;
        PictureSize usable, expected;
    };
    const Case cases[] = {
        {"room for 2x5", 640, 200, {1584, 1152}, {1280, 1000}},
        {"exactly room for 2x5", 640, 200, {1280, 1000}, {1280, 1000}},
        {"room for twice 2x5", 640, 200, {3824, 2112}, {2560, 2000}},
        {"laptop: largest of the same shape", 640, 200, {1350, 720}, {922, 720}},
        {"narrow display", 640, 200, {1000, 1400}, {1000, 781}},
        {"display unknown", 640, 200, {0, 0}, {1280, 1000}},
        {"Hercules with room", 720, 348, {1584, 1152}, {1440, 1044}},
        {"Hercules on 1080 rows", 720, 348, {1904, 1000}, {1379, 1000}},
    };
    for (const Case& c : cases) {
        PictureSize p = windowPictureSize(c.screenWidth, c.screenHeight, c.usable);
        EXPECT_EQ(p.width, c.expected.width) << c.what;
        EXPECT_EQ(p.height, c.expected.height) << c.what;
    }
}

// Over many display sizes: the window fits, keeps its shape, and uses the
// display as far as its shape allows.
TEST(SdlGeometry, WindowSizeAlwaysFitsAndKeepsTheShape) {
    PictureSize base = basePictureSize(640, 200);
    for (int w = 200; w <= 4000; w += 37)
        for (int h = 150; h <= 2400; h += 29) {
            PictureSize p = windowPictureSize(640, 200, {w, h});
            ASSERT_LE(p.width, w);
            ASSERT_LE(p.height, h);
            ASSERT_LE(aspectError(p.width, p.height), aspectTolerance + 0.01) << w << "x" << h;
            ASSERT_TRUE(p.width >= w - 1 || p.height >= h - 1 || p.width % base.width == 0) << w << "x" << h;
        }
}

TEST(SdlGeometry, PictureKeepsItsShapeWithBlackBars) {
    struct Case {
        const char* what;
        PictureSize window;
        PictureRect expected;
    };
    const PictureSize shape{1280, 1000};
    const Case cases[] = {
        {"default size: fills the window", {1280, 1000}, {0, 0, 1280, 1000}},
        {"full screen 1920x1080: bars left and right", {1920, 1080}, {269, 0, 1382, 1080}},
        {"tall window: bars above and below", {1280, 1500}, {0, 250, 1280, 1000}},
        {"tiny window", {3, 2}, {0, 0, 3, 2}},
        {"minimised to nothing", {0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PictureRect r = fitPicture(c.window, shape);
        EXPECT_EQ(r.x, c.expected.x) << c.what;
        EXPECT_EQ(r.y, c.expected.y) << c.what;
        EXPECT_EQ(r.width, c.expected.width) << c.what;
        EXPECT_EQ(r.height, c.expected.height) << c.what;
    }
}

// A made-up clock: waits sleep until their deadline and oversleep a little,
// and the program draws for a while between them.
struct FakeHost {
    uint64_t now = 1'000'000'000;
    WaitSchedule schedule;
    unsigned seed = 12345;
    uint64_t jitter(uint64_t maxNs) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % (maxNs + 1);
    }
    void wait(uint32_t us, uint64_t oversleepNs) {
        uint64_t deadline = scheduleWait(schedule, now, us);
        if (now < deadline) now = deadline;
        now += oversleepNs;
    }
};

TEST(SdlPacing, ARunOfWaitsTakesTheirSumWithoutDrift) {
    FakeHost host;
    uint64_t start = host.now;
    for (int i = 0; i < 400; ++i) {
        host.wait(5000, host.jitter(400'000));           // oversleep up to 0.4 ms
        if (i < 399) host.now += host.jitter(1'500'000); // drawing between waits, up to 1.5 ms
    }
    // 2.00 s, give or take the last oversleep.
    EXPECT_GE(host.now - start, 2'000'000'000u);
    EXPECT_LE(host.now - start, 2'000'400'000u);
}

TEST(SdlPacing, AShortStallIsMadeGoodALongOneStartsAfresh) {
    FakeHost shortStall;
    uint64_t start = shortStall.now;
    for (int i = 0; i < 100; ++i) {
        if (i == 50) shortStall.now += 50'000'000; // 50 ms of work inside the run
        shortStall.wait(5000, 0);
    }
    EXPECT_EQ(shortStall.now - start, 500'000'000u);

    FakeHost longStall;
    start = longStall.now;
    for (int i = 0; i < 100; ++i) {
        if (i == 50) longStall.now += 2'000'000'000; // the machine slept for 2 s
        longStall.wait(5000, 0);
    }
    // The 50 waits after the stall are whole, not swallowed by catching up.
    EXPECT_EQ(longStall.now - start, 2'500'000'000u);
}

TEST(SdlPacing, AKeyWaitStartsANewRun) {
    FakeHost host;
    host.wait(5000, 0);
    host.now += 30'000'000; // the program read a key for 30 ms
    breakSchedule(host.schedule);
    uint64_t before = host.now;
    host.wait(5000, 0);
    EXPECT_EQ(host.now - before, 5'000'000u); // without the break it would not have waited at all
}

} // namespace
