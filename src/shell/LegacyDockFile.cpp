/*
 * Reads dock rows out of an Access (Jet 4) file with libmdb and checks them against the network
 * dock rules. Read() takes the whole file into memory, tests header, size, table position and
 * usage map against the real page count before it fetches a row, and compares the row count at the
 * end. The caller's Docks change only after a complete read. RowsProblem() then judges the rows by
 * connection kind, sharing the case-blind comparison of Select().
 */
#include "LegacyDockFile.h"

#include "DockListFile.h"
#include "NetworkDockRowRules.h"

#include <QFileInfo>
#include <memory>
#include <vector>

#include <mdbtools.h>

namespace LegacyDockFile {

namespace {

constexpr qint64 kJet4PageSize = 4096;
// Legacy dock files hold a few dozen rows; a far bigger file is not read into memory.
constexpr qint64 kMaxFileSize = 256 * 1024 * 1024;

// These deleters let Read() leave at any of its early returns without leaking the libmdb handle or
// table.
struct TMdbClose {
    void operator()(MdbHandle *mdb) const { mdb_close(mdb); }
};
struct TTableFree {
    void operator()(MdbTableDef *table) const { mdb_free_tabledef(table); }
};

// Every page that the table's usage map names must lie inside the file: libmdb reads pages past
// the end as empty (rows would go missing unnoticed) and gives up the process on some of them.
bool UsageMapInsideFile(MdbHandle *mdb, MdbTableDef *table, quint32 pageCount)
{
    const unsigned char *map = table->usage_map;
    const size_t size = table->map_sz;
    if (!map || size < 1)
        return false;
    if (map[0] == 0) {
        if (size < 5)
            return false;
        // Kind 0 holds a start page in bytes 1 to 4, then one bit per page. With start 100, bit 3
        // of byte 5 means page 103, which needs at least 104 pages. The sum is widened to 64 bits
        // so that a huge start page cannot wrap round to a small number.
        const quint32 start = quint32(mdb_get_int32(const_cast<unsigned char *>(map), 1));
        for (size_t bit = 0; bit < (size - 5) * 8; ++bit)
            if ((map[5 + bit / 8] & (1u << (bit % 8))) && quint64(start) + bit >= pageCount)
                return false;
        return true;
    }
    if (map[0] == 1) {
        // Kind 1 is a list of 4-byte page numbers, each naming a page with 4092 bytes of bits
        // after a 4-byte header. That makes 32736 pages per entry, so bit 10 of entry 1 is page
        // 32746.
        const quint64 bitsPerMapPage = quint64(kJet4PageSize - 4) * 8;
        for (size_t index = 0; 1 + index * 4 + 4 <= size; ++index) {
            const quint32 mapPage = quint32(mdb_get_int32(const_cast<unsigned char *>(map), int(1 + index * 4)));
            // A 0 names no map page, but index still counts on, so later entries keep their page
            // numbers.
            if (mapPage == 0)
                continue;
            if (mapPage >= pageCount || mdb_read_alt_pg(mdb, mapPage) != kJet4PageSize)
                return false;
            for (quint64 bit = 0; bit < bitsPerMapPage; ++bit)
                if ((mdb->alt_pg_buf[4 + bit / 8] & (1u << (bit % 8))) && index * bitsPerMapPage + bit >= pageCount)
                    return false;
        }
        return true;
    }
    return false;
}

} // namespace

QString ModuleType(const QString &FileName)
{
    // The character before the extension decides: Dock2.mdb gives Digi, Dock.mdb and a name
    // without .mdb give Wiznet. The size test keeps the index from going below 0.
    const QString name = QFileInfo(FileName).fileName();
    if (name.size() > 4 && name.endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive) &&
        name.at(name.size() - 5) == QLatin1Char('2'))
        return QStringLiteral("Digi");
    return QStringLiteral("Wiznet");
}

QList<TLegacyDock> Select(const QList<TLegacyDock> &Docks, const QString &Connection)
{
    QList<TLegacyDock> out;
    for (const TLegacyDock &dock : Docks)
        if (dock.Connection.compare(Connection, Qt::CaseInsensitive) == 0)
            out << dock;
    return out;
}

QString RowsProblem(const QList<TLegacyDock> &Docks, const QString &DockType)
{
    // Stops at the first bad row; the message numbers rows from 1.
    for (qsizetype i = 0; i < Docks.size(); ++i) {
        const TLegacyDock &dock = Docks[i];
        QString problem;
        // A disabled dock comes in as an inactive live one.
        if (!Select({dock}, QStringLiteral("LIVE")).isEmpty() || !Select({dock}, QStringLiteral("DISABLED")).isEmpty())
            problem = NetworkDockRowRules::RowProblem(dock.IP, DockType, QStringLiteral("Live"), dock.Serial);
        else if (!Select({dock}, QStringLiteral("LISTENING")).isEmpty())
            problem = NetworkDockRowRules::RowProblem(dock.IP, DockType, QStringLiteral("Listening"), dock.Serial);
        else
            problem = QStringLiteral("the network connection \"%1\" is none of LIVE, LISTENING and DISABLED.").arg(dock.Connection);
        if (!problem.isEmpty())
            return QStringLiteral("Row %1 of table DockDef: %2").arg(i + 1).arg(problem);
    }
    return {};
}

bool Read(const QString &FileName, QList<TLegacyDock> &Docks, QString &Error)
{
    const QString notJet = QStringLiteral("It is not an Access (Jet 4) database.");
    // Declared before the handle and the table, so it is destroyed after both; the handle is
    // opened on this buffer.
    QByteArray bytes;
    if (!ReadWholeFile(FileName, kMaxFileSize, QStringLiteral("It is too large to be a dock file."), bytes, Error))
        return false;
    // Page 0 starts with type 0 and holds the Jet version (1 = Jet 4) at 0x14.
    if (bytes.size() < 0x80 || bytes[0] != 0 || bytes[0x14] != 1) {
        Error = notJet;
        return false;
    }
    // A whole number of pages, at least three (12288 bytes), keeps the page count below exact.
    if (bytes.size() % kJet4PageSize != 0 || bytes.size() < 3 * kJet4PageSize) {
        Error = QStringLiteral("It is truncated: the file ends inside its pages.");
        return false;
    }
    const quint32 pageCount = quint32(bytes.size() / kJet4PageSize);

    std::unique_ptr<MdbHandle, TMdbClose> mdb(mdb_open_buffer(bytes.data(), size_t(bytes.size()), MDB_NOFLAGS));
    if (!mdb) {
        Error = notJet;
        return false;
    }
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) {
        Error = QStringLiteral("Its table catalogue could not be read.");
        return false;
    }
    MdbCatalogEntry *entry = mdb_get_catalogentry_by_name(mdb.get(), "DockDef");
    if (!entry || entry->object_type != MDB_TABLE) {
        Error = QStringLiteral("It holds no table DockDef.");
        return false;
    }
    if (entry->table_pg >= pageCount) {
        Error = QStringLiteral("It is truncated: table DockDef lies beyond its end.");
        return false;
    }
    std::unique_ptr<MdbTableDef, TTableFree> table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get())) {
        Error = QStringLiteral("Its table DockDef could not be read.");
        return false;
    }
    if (!UsageMapInsideFile(mdb.get(), table.get(), pageCount)) {
        Error = QStringLiteral("It is truncated: table DockDef names pages beyond its end.");
        return false;
    }

    // Bound values are written up to the handle's bind size.
    const size_t bindSize = mdb->bind_size > 0 ? mdb->bind_size : MDB_BIND_SIZE;
    // One buffer per column, rewritten by each fetched row, with a spare zero byte so that a value
    // of full size still ends as a string.
    std::vector<std::vector<char>> buffers(3, std::vector<char>(bindSize + 1, '\0'));
    // The order is that of the fields filled in the row loop: serial number, address, connection.
    const char *columns[3] = {"DockSerialNum", "IP Address", "Network Connection"};
    for (int i = 0; i < 3; ++i) {
        if (mdb_bind_column_by_name(table.get(), const_cast<gchar *>(columns[i]), buffers[size_t(i)].data(), nullptr) < 0) {
            Error = QStringLiteral("Its table DockDef has no column %1.").arg(QLatin1String(columns[i]));
            return false;
        }
    }
    QList<TLegacyDock> docks;
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        // Copies the text out of the buffer before the next fetch overwrites it.
        auto text = [&](int i) { return QString::fromUtf8(buffers[size_t(i)].data()); };
        docks << TLegacyDock{text(0), text(1), text(2)};
    }
    // Damage can hide rows from the reader; the table's own count tells.
    if (docks.size() != qsizetype(table->num_rows)) {
        Error = QStringLiteral("It is damaged: table DockDef counts %1 rows, but %2 could be read.")
                    .arg(table->num_rows)
                    .arg(docks.size());
        return false;
    }
    Docks = docks;
    return true;
}

} // namespace LegacyDockFile
