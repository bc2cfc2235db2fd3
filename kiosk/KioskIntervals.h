#pragma once

// The kiosk window's intervals, in milliseconds. The program runs on the design's values; tests
// hand the window their own, so that no test waits for, or races, a real six-second tick.
struct KioskIntervals
{
    int splash = 2000;    // the splash stays this long before the connections open
    int reset = 6000;     // the free-running reset timer Timer1
    int idleFrame = 3000; // each frame of the idle prompt stays still this long
    int idleSlide = 1000; // the slide from one idle frame to the next
    int scanQuiet = 500;  // a key typed less than this ago means a scan is under way
    int resultAtLeast = 1000; // a tick this soon after a result appeared leaves it on the screen
    int serverCheck = 30000; // the monitoring asks whether the servers answer, scans or not
};
