#pragma once

#include "PageQuery.h"

#include <QString>
#include <QStringList>

class TPageConnection;

// A page's own rows of the networkdocks table: the active single-gas rows of its dock's address.

// Reads the dock type ("docktype") of each of Address's active rows.
TPageStatement ActiveDockTypesOf(const QString &Address);
// The same read on a session that may read only; Types in the order the server gives the rows.
// False with Error when the server refused the session or the read.
bool ReadActiveDockTypes(TPageConnection &Connection, const QString &Address, QStringList &Types, QString &Error);
// Writes the dock's serial number and alias into Address's active rows.
bool UpdateActiveDockIdentity(TPageConnection &Connection, const QString &Address, const QString &SerialNumber,
                              const QString &Alias);
