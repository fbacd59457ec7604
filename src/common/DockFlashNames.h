#pragma once

#include <QString>

// The newest dock image of each family, found by the main window before any page exists and
// read by the pages' firmware checks; "NONE" when the family has no image.
extern QString gFlashVersionNameWiznet;
extern QString gFlashVersionNameDigi;
// The remembered answer to the dock upgrade question, shared by all pages: 1 at start (ask),
// 9 or 10 once the user chose No to All or Yes to All.
extern int gDockFlashAllAnswer;
// The folder "DockFlash" beside the program, where those images lie; the main window sets it from
// its program folder, and pages fall back to the folder beside the executable.
extern QString gDockFlashFolder;
QString DockFlashFolder();
