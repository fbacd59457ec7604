#pragma once

#include <QList>
#include <QString>

// One row of table DockDef of a legacy Access dock file.
struct TLegacyDock {
    QString Serial;     // DockSerialNum as text
    QString IP;         // [IP Address]
    QString Connection; // [Network Connection]: 'LIVE', 'LISTENING' or 'DISABLED'
    bool operator==(const TLegacyDock &other) const
    {
        return Serial == other.Serial && IP == other.IP && Connection == other.Connection;
    }
};

namespace LegacyDockFile {
// "Digi" when the character just before the extension ".mdb" (any case) is "2", else "Wiznet".
QString ModuleType(const QString &FileName);
// Every DockDef row in table order. The file is read whole first; a file that is not a Jet 4
// database, lacks DockDef or its columns, ends before its pages or gives fewer or more rows than
// DockDef counts gives false and a reason.
bool Read(const QString &FileName, QList<TLegacyDock> &Docks, QString &Error);
// The rows whose connection equals Connection without regard to case (as Jet compares text).
QList<TLegacyDock> Select(const QList<TLegacyDock> &Docks, const QString &Connection);
// Every row must be one the edit dialog would take, its connection one of the three: empty when
// they all are, else the first row that is not (counted from 1 in table order) and why.
QString RowsProblem(const QList<TLegacyDock> &Docks, const QString &DockType);
} // namespace LegacyDockFile
