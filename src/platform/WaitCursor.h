#pragma once

// The hourglass for the life of the object: the arrow comes back whatever way the scope ends.
// Without a widget application (a console program, a test on a core application) it does nothing.
class TWaitCursor {
public:
    TWaitCursor();
    ~TWaitCursor();
    TWaitCursor(const TWaitCursor &) = delete;
    TWaitCursor &operator=(const TWaitCursor &) = delete;

private:
    bool m_set = false;
};
