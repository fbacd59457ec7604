#pragma once

#include <QString>

// The user's runtime folder for sockets and lock files: $XDG_RUNTIME_DIR, else a folder of mode
// 0700 under /tmp named after the user.
class RuntimeFolder {
public:
    static QString path();
};
