#pragma once

// A test-only reading hook: with VANTRELIX_PAGE_WATCH naming a file, the program writes to it what
// the dock pages show whenever that changes, so that a test driving the real program from outside
// reads the lights and texts a user would look at. Unset, nothing is watched and nothing written.
//
// One line per change: "<ms since start> <page> <item> <value>". The page is the dock's USB device
// name or network address, "listening" for the listening page. Items: the page's session and
// test-detail lights, the summary frame's lights ("frame.<light>") and caption, the status bar
// panels, the tab captions, the instrument tab's five settings groups ("<group> shown" or "hidden")
// and its serial number edit, and the page log ("log <new line>", "log-cleared <>"). A light reads
// "off" or "on <colour>[ blinking]", then " hint=<text>" when it has one. Listening rows are
// "row<n>.<item>". Line breaks inside a text are written as "\n".
void StartPageWatchFromEnvironment();
