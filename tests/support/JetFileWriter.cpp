/*
 * Builds a small Jet 4 database file in memory, page by page, and reads such files back through
 * the mdb-tools programs. Build() packs the rows of each table, spreads them over data pages, and
 * only then numbers the pages, because the catalogue and the usage maps refer to pages by number.
 * A page's place in the list is its number in the file, so pages must be appended in the planned
 * order. The helpers fill fixed-size pages by offset and do not check that the content fits.
 */
#include "JetFileWriter.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <nettle/arcfour.h>

namespace {

constexpr int kPage = JetFileWriter::PageSize;
// The row count of a data page sits here, and the table of two-byte row positions starts right
// after it, at offset 14.
constexpr int kRowCountOffset = 0x0C;
constexpr int kMapBytes = 64; // type byte, first page, 59 bytes of page bits

using Kind = JetFileWriter::Kind;

// Stores the low 16 bits, low byte first, over existing bytes. The buffer must already reach at +
// 1.
void Put16(QByteArray &b, int at, quint32 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}
void Put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}
// Two bytes per UTF-16 unit, low byte first, so a character outside the basic plane takes four.
QByteArray Ucs2(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        out += char(c.unicode() & 0xFF);
        out += char(c.unicode() >> 8);
    }
    return out;
}

bool IsFixed(Kind k) { return k != Kind::Text; }
// Answers 2 for Text as well, so callers must ask IsFixed first.
int FixedSize(Kind k) { return k == Kind::Long ? 4 : 2; }
quint8 TypeCode(Kind k)
{
    switch (k) {
    case Kind::Long: return 0x04;
    case Kind::Short: return 0x03;
    case Kind::Text: return 0x0A;
    }
    return 0x0A;
}

// A column as a table definition describes it; the catalogue's LvProp is an OLE column.
struct ColumnDef {
    QString Name;
    quint8 Type;
    bool Fixed;
    int Size;
};

// Text gets 510 bytes, which is 255 characters of two bytes.
QList<ColumnDef> Defs(const JetFileWriter::Table &t)
{
    QList<ColumnDef> defs;
    for (const auto &c : t.Columns)
        defs << ColumnDef{c.Name, TypeCode(c.Type), IsFixed(c.Type), IsFixed(c.Type) ? FixedSize(c.Type) : 510};
    return defs;
}

// Packs one row as Jet 4 stores it: column count, fixed columns, variable columns, end offset,
// the variable columns' offsets last to first, their count and the not-null mask.
QByteArray PackRow(const QList<ColumnDef> &defs, const QList<QVariant> &values)
{
    // A Long 7 and a Text "AB" give 02 00, 07 00 00 00, 41 00 42 00, end 0A 00, offset 06 00,
    // count 01 00 and mask 03: 17 bytes in all.
    QByteArray row;
    const int n = int(defs.size());
    row.resize(2);
    Put16(row, 0, quint32(n));
    QByteArray mask((n + 7) / 8, '\0');
    // A value is null when the row is shorter than the column list or holds an invalid QVariant.
    auto isNull = [&](int i) { return i >= values.size() || !values[i].isValid(); };
    for (int i = 0; i < n; ++i) {
        if (!isNull(i))
            mask[i / 8] = char(quint8(mask[i / 8]) | (1u << (i % 8)));
        if (!defs[i].Fixed)
            continue;
        // A null fixed column still takes its zeroed bytes, because the table definition gives
        // fixed columns constant offsets that later columns depend on.
        QByteArray cell(defs[i].Size, '\0');
        if (!isNull(i)) {
            const quint32 v = quint32(values[i].toLongLong());
            if (defs[i].Size == 4)
                Put32(cell, 0, v);
            else
                Put16(cell, 0, v);
        }
        row += cell;
    }
    QList<int> offsets;
    for (int i = 0; i < n; ++i) {
        if (defs[i].Fixed)
            continue;
        // Offsets count from the start of the row. A null variable column records one too, so it
        // has zero length and the positions still match the column order.
        offsets << int(row.size());
        if (!isNull(i))
            row += Ucs2(values[i].toString());
    }
    // A row without variable columns has no end offset, offset list or count, only the mask.
    if (offsets.isEmpty()) {
        row += mask;
        return row;
    }
    QByteArray tail(2, '\0');
    Put16(tail, 0, quint32(row.size()));
    row += tail;
    for (qsizetype i = offsets.size() - 1; i >= 0; --i) {
        QByteArray o(2, '\0');
        Put16(o, 0, quint32(offsets[i]));
        row += o;
    }
    QByteArray count(2, '\0');
    Put16(count, 0, quint32(offsets.size()));
    row += count;
    row += mask;
    return row;
}

// A page of rows stored from the end of the page towards its head.
QByteArray RowPage(quint32 tdefPage, const QList<QByteArray> &rows)
{
    QByteArray page(kPage, '\0');
    page[0] = 0x01;
    page[1] = 0x01;
    Put32(page, 4, tdefPage);
    Put16(page, kRowCountOffset, quint32(rows.size()));
    // Each row ends where the one before it starts, so only start positions are stored. On a
    // 4096-byte page, rows of 17 and 20 bytes start at 4079 and 4059. The caller must pass rows
    // that fit.
    int end = kPage;
    for (int i = 0; i < rows.size(); ++i) {
        const int start = end - int(rows[i].size());
        page.replace(start, rows[i].size(), rows[i]);
        Put16(page, kRowCountOffset + 2 + 2 * i, quint32(start));
        end = start;
    }
    Put16(page, 2, quint32(end - (kRowCountOffset + 2 + 2 * int(rows.size()))));
    return page;
}

// Splits rows over as many data pages as they need.
QList<QList<QByteArray>> SplitRows(const QList<QByteArray> &rows)
{
    QList<QList<QByteArray>> pages;
    QList<QByteArray> current;
    // Counts the page head, then the bytes of each row plus two for its position. A table without
    // rows yields no data page at all.
    int used = kRowCountOffset + 2;
    for (const QByteArray &r : rows) {
        if (!current.isEmpty() && used + 2 + r.size() > kPage) {
            pages << current;
            current.clear();
            used = kRowCountOffset + 2;
        }
        current << r;
        used += 2 + int(r.size());
    }
    if (!current.isEmpty())
        pages << current;
    return pages;
}

QByteArray UsageMap(const QList<quint32> &pages)
{
    // Bits stand for absolute page numbers because the first page is 0: page 3 sets bit 3 of byte
    // 5, giving 0x08. The 59 bytes reach up to page 471.
    QByteArray map(kMapBytes, '\0');
    map[0] = 0;
    Put32(map, 1, 0);
    for (quint32 p : pages)
        map[5 + int(p / 8)] = char(quint8(map[5 + int(p / 8)]) | (1u << (p % 8)));
    return map;
}

QByteArray TableDefinition(const QList<ColumnDef> &defs, quint32 rowCount, bool system, int mapRow)
{
    // The whole definition has to fit one page, as no continuation page is written.
    QByteArray page(kPage, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    Put32(page, 16, rowCount);
    page[40] = char(system ? 0x53 : 0x4E);
    int varCount = 0;
    for (const auto &d : defs)
        varCount += d.Fixed ? 0 : 1;
    Put16(page, 41, quint32(defs.size()));
    Put16(page, 43, quint32(varCount));
    Put16(page, 45, quint32(defs.size()));
    // A map reference holds the row number in the low byte and the page, here 1, above it. The
    // first row lists the table's data pages and the next one is left empty by Build().
    Put32(page, 55, (1u << 8) | quint32(mapRow));
    Put32(page, 59, (1u << 8) | quint32(mapRow + 1));
    // Column descriptions start here at 25 bytes each, and the names follow after the last one in
    // the same order. Five columns put the first name at 63 + 125 = 188.
    int pos = 63;
    // Fixed offsets leave out the two count bytes at the head of a row. In the catalogue Id is at
    // 0, ParentId at 4, Type at 8 and Flags at 10.
    int fixedOffset = 0;
    int varIndex = 0;
    for (int i = 0; i < defs.size(); ++i) {
        const ColumnDef &d = defs[i];
        page[pos] = char(d.Type);
        Put16(page, pos + 5, quint32(i));
        Put16(page, pos + 7, quint32(d.Fixed ? 0 : varIndex));
        Put16(page, pos + 9, quint32(i));
        if (d.Type == 0x0A)
            Put16(page, pos + 11, 0x0409); // general sort order
        page[pos + 15] = char((d.Fixed ? 0x01 : 0x00) | 0x02);
        Put16(page, pos + 21, quint32(d.Fixed ? fixedOffset : 0));
        Put16(page, pos + 23, quint32(d.Size));
        if (d.Fixed)
            fixedOffset += d.Size;
        else
            ++varIndex;
        pos += 25;
    }
    for (const auto &d : defs) {
        const QByteArray name = Ucs2(d.Name);
        Put16(page, pos, quint32(name.size()));
        page.replace(pos + 2, name.size(), name);
        pos += 2 + int(name.size());
    }
    // The marker closes the definition, and the stored length includes it.
    Put16(page, pos, 0xFFFF);
    pos += 2;
    Put32(page, 8, quint32(pos));
    Put16(page, 2, quint32(kPage - pos - 8));
    return page;
}

QByteArray DefinitionPage()
{
    QByteArray page(kPage, '\0');
    page[1] = 0x01;
    page.replace(4, 16, QByteArray("Standard Jet DB\0", 16));
    page[0x14] = 0x01; // Jet 4
    // The header from 0x18 is stored masked with RC4 under a fixed key; clear text: code page
    // 1252, no database key (pages unencrypted), general sort order.
    QByteArray header(128, '\0');
    // Offsets are given as positions in the page, less the 0x18 where the masked block begins.
    Put16(header, 0x3C - 0x18, 1252);
    Put32(header, 0x3E - 0x18, 0);
    Put16(header, 0x6E - 0x18, 0x0409);
    const quint8 key[4] = {0xC7, 0xDA, 0x39, 0x6B};
    arcfour_ctx ctx;
    // RC4 is its own inverse, so a reader that starts the same key at 0x18 gets the clear text
    // back. The key stream must begin exactly there.
    arcfour_set_key(&ctx, sizeof key, key);
    QByteArray masked(header.size(), '\0');
    arcfour_crypt(&ctx, size_t(header.size()), reinterpret_cast<uint8_t *>(masked.data()),
                  reinterpret_cast<const uint8_t *>(header.constData()));
    page.replace(0x18, masked.size(), masked);
    return page;
}

} // namespace

QByteArray JetFileWriter::Build() const
{
    // Page plan: 0 definition, 1 usage maps, 2 MSysObjects definition, its data, then per table its
    // definition and data pages.
    const QList<ColumnDef> catalogDefs{{"Id", 0x04, true, 4},         {"ParentId", 0x04, true, 4},
                                       {"Name", 0x0A, false, 510},     {"Type", 0x03, true, 2},
                                       {"Flags", 0x04, true, 4},       {"LvProp", 0x0B, false, 0}};
    // Rows are packed before any page is numbered, since the count of data pages decides where the
    // next table's definition falls.
    QList<QList<QList<QByteArray>>> tablePages;
    for (const Table &t : m_tables) {
        QList<QByteArray> rows;
        const QList<ColumnDef> defs = Defs(t);
        for (const Row &r : t.Rows)
            rows << PackRow(defs, r);
        tablePages << SplitRows(rows);
    }
    // Catalogue rows need the tables' definition pages, which follow the catalogue's data pages;
    // a handful of tables always fits one catalogue page.
    quint32 next = 4;
    QList<quint32> tdefPages;
    // A definition is followed directly by its data pages. If the first table has two of them, its
    // definition is page 4 and the next one is page 7.
    for (const auto &pages : tablePages) {
        tdefPages << next;
        next += 1 + quint32(pages.size());
    }
    QList<QByteArray> catalogRows;
    // The catalogue lists itself first. The Id of each entry is the page number of that table's
    // definition.
    catalogRows << PackRow(catalogDefs, {2, 0, QStringLiteral("MSysObjects"), 1, quint32(0x80000002), QVariant()});
    for (int i = 0; i < m_tables.size(); ++i)
        catalogRows << PackRow(catalogDefs, {tdefPages[i], 0, m_tables[i].Name, 1, 0, QVariant()});

    QList<QByteArray> pages;
    pages << DefinitionPage() << QByteArray() // usage maps, filled below
          << TableDefinition(catalogDefs, quint32(catalogRows.size()), true, 0) << RowPage(2, catalogRows);
    // Maps come in pairs, and rows 0 and 1 belong to the catalogue, whose data is page 3. The
    // first table therefore gets row 2, taken from maps.size() before its own pair is added.
    QList<QByteArray> maps{UsageMap({3}), UsageMap({})};
    for (int i = 0; i < m_tables.size(); ++i) {
        const quint32 tdef = tdefPages[i];
        pages << TableDefinition(Defs(m_tables[i]), quint32(m_tables[i].Rows.size()), false, int(maps.size()));
        QList<quint32> dataPages;
        for (int p = 0; p < tablePages[i].size(); ++p) {
            dataPages << tdef + 1 + quint32(p);
            pages << RowPage(tdef, tablePages[i][p]);
        }
        maps << UsageMap(dataPages) << UsageMap({});
    }
    // Only now are the maps complete. They all go on this single page, which limits how many
    // tables can be written.
    pages[1] = RowPage(0, maps);
    QByteArray file;
    for (const QByteArray &p : pages)
        file += p;
    return file;
}

// Returns false when the file cannot be opened or fewer bytes than built were accepted. An
// existing file is replaced.
bool JetFileWriter::Write(const QString &fileName) const
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = Build();
    return f.write(bytes) == bytes.size();
}

// Each input row gives serial number, IP address and network connection, and missing entries
// become empty text. IDs count up from 1 in input order.
JetFileWriter::Table JetFileWriter::DockDef(const QList<QStringList> &rows)
{
    Table t;
    t.Name = QStringLiteral("DockDef");
    t.Columns = {{QStringLiteral("DockID"), Kind::Long},
                 {QStringLiteral("DockSerialNum"), Kind::Text},
                 {QStringLiteral("IP Address"), Kind::Text},
                 {QStringLiteral("Network Connection"), Kind::Text},
                 {QStringLiteral("DockName"), Kind::Text}};
    int id = 1;
    for (const QStringList &r : rows)
        t.Rows << Row{id++, r.value(0), r.value(1), r.value(2), QStringLiteral("Dock %1").arg(r.value(0))};
    return t;
}

namespace {
// Returns an empty string when the tool cannot start, runs longer than 60 seconds, crashes or
// exits with an error, so callers cannot tell failure from empty output. Arguments bypass the
// shell, so paths with spaces stay whole.
QString RunMdbTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace

// The "-1" option prints one name per line, so names containing spaces survive the split. A failed
// run gives an empty list.
QStringList MdbToolsTables(const QString &fileName)
{
    return RunMdbTool(QStringLiteral("mdb-tables"), {QStringLiteral("-1"), fileName}).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString MdbToolsExport(const QString &fileName, const QString &table)
{
    return RunMdbTool(QStringLiteral("mdb-export"), {fileName, table});
}
