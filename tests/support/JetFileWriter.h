#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

// Writes small Jet 4 (Access 2000) database files for tests, from the format notes of libmdb:
// a definition page, a page of usage maps, the catalogue table MSysObjects and one definition
// page and data pages per table. No indexes, no long values; text is stored as UCS-2.
class JetFileWriter {
public:
    enum class Kind { Text, Long, Short };
    struct Column {
        QString Name;
        Kind Type = Kind::Text;
    };
    // A null QVariant is a NULL value; Text takes a QString, Long and Short an integer.
    using Row = QList<QVariant>;
    struct Table {
        QString Name;
        QList<Column> Columns;
        QList<Row> Rows;
    };

    static constexpr int PageSize = 4096;

    void AddTable(const Table &table) { m_tables << table; }
    QByteArray Build() const;
    bool Write(const QString &fileName) const;

    // The DockDef table of a legacy dock file with these rows (serial, IP address, connection),
    // and a DockName column beside them.
    static Table DockDef(const QList<QStringList> &rows);

private:
    QList<Table> m_tables;
};

// What the mdbtools programs make of a file: the user tables mdb-tables lists (one a line), and
// the rows of one table as mdb-export writes them (CSV with a header line). Empty when the
// program fails.
QStringList MdbToolsTables(const QString &fileName);
QString MdbToolsExport(const QString &fileName, const QString &table);
