#pragma once

// An unattended run (the end-to-end tests) may ask a program for faster pauses with
// VANTRELIX_CLOCK_SCALE, a number above 0 and at most 1; anything else leaves the real speed.
// Limits (how long a peer may take) keep theirs.
void UseClockScaleFromEnvironment();
