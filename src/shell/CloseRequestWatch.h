#pragma once

class QAction;

// A test-only driving hook, the page watch's counterpart: with VANTRELIX_CLOSE_REQUEST naming a
// file, the program picks Exit whenever that file appears (and removes it), so that a test driving
// the real program from outside closes it as a user would, questions included. Unset, nothing is
// watched.
void StartCloseRequestWatchFromEnvironment(QAction *Exit);
