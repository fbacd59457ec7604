#pragma once

#include <QString>

// The user's runtime folder for sockets and lock files: $XDG_RUNTIME_DIR, else a folder of mode
// 0700 under /tmp named after the user (see fallback). Empty when no safe folder can be had.
class RuntimeFolder {
public:
    static QString path();

    // The folder "vantrelix-<user>" under Base when it is a folder (not a link) that this user owns
    // with mode 0700, made so when it is missing. When someone else made it, or made it open to
    // others, a private folder is made under Base instead and kept for the rest of the run: the
    // sockets are never placed where another user can reach or replace them.
    static QString fallback(const QString &Base);
};
