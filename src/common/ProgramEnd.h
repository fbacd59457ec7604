#pragma once

#include <functional>

// How a part below the windows asks the program to end: the main window binds its own end; with
// nothing bound the running event loop is asked to quit. Tests bind a handler to observe it.
namespace ProgramEnd {
using Handler = std::function<void()>;
// Replaces the handler; an empty one restores the default.
void SetHandler(Handler handler);
void Request();
} // namespace ProgramEnd
