// The network dock list window: the grid, its routines and the load and save of networkdocks.
#include "frmNetworkDock.h"

#include "Dialogs.h"
#include "Global.h"
#include "PageConnection.h"
#include "PageQuery.h"
#include "frmNetworkDockEdit.h"
#include "frmUpdatingForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QShowEvent>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <algorithm>

// Shows the networkdocks rows whose dockmodel is 'Solv' in a table, lets the user change them
// there and writes the list back in one transaction. The constructor builds and wires the
// controls; showing the window empties the grid and loads it from the database. The Add, Edit,
// Delete, All Live and All Listening buttons work on the grid cells, which hold the list until
// btnSaveClick passes it to SaveTableToDatabase. NextRowToAdd is the shared state: it tells
// whether the list is empty and where the next dock goes, so code that appends calls
// MakeRoomForNextRow, fills that row, then advances it.
TNetworkDockForm *NetworkDockForm = nullptr;

namespace {

// The column order is fixed in several places: the widths below, SetHeaders, GridRow, SetGridRow,
// the sort key and the literal column numbers in the handlers. Adding or moving a column means
// changing them together.
constexpr int kColumns = 8;
constexpr int kActiveColumn = 1;
// Base widths in pixels, 700 in total. Outside shop mode columns 3 and 5 are hidden, which leaves
// 510 before stretching.
constexpr int kShopWidths[kColumns] = {50, 60, 100, 100, 90, 90, 90, 120};
const QColor kOddRowColour(0xF3, 0xF3, 0xF3);
const QColor kEvenRowColour(0xE5, 0xE5, 0xE5);

bool ShopMode() { return CurrentSoftwareType() == ST_SHOP; }

// A cell the user cannot change; the Active cell only takes its check box.
QTableWidgetItem *NewItem(const QString &text = QString())
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

TNetworkDockForm::TNetworkDockForm(QWidget *Owner)
    : QDialog(Owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("NetworkDockForm"));
    setWindowTitle(QStringLiteral("Network Dock Form"));
    setModal(true);
    resize(700, 400);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    mnuFile = MainMenu1->addMenu(QStringLiteral("&File"));
    mnuFile->setObjectName(QStringLiteral("mnuFile"));
    mnuExit = mnuFile->addAction(QStringLiteral("&Exit"));
    mnuExit->setObjectName(QStringLiteral("mnuExit"));
    mnuOptions = MainMenu1->addMenu(QStringLiteral("&Options"));
    mnuOptions->setObjectName(QStringLiteral("mnuOptions"));
    mnuClearDockList = mnuOptions->addAction(QStringLiteral("&Clear Dock List"));
    mnuClearDockList->setObjectName(QStringLiteral("mnuClearDockList"));
    layout->setMenuBar(MainMenu1);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(Bevel1);
    pnlTop = new QFrame(this);
    pnlTop->setObjectName(QStringLiteral("pnlTop"));
    pnlTop->setFixedHeight(8);
    layout->addWidget(pnlTop);

    // The form counts the header as a row and QTableWidget does not, so the form's smallest count
    // of 2 is one table row here.
    AdvStringGrid1 = new QTableWidget(2 - 1, kColumns, this);
    AdvStringGrid1->setObjectName(QStringLiteral("AdvStringGrid1"));
    AdvStringGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    AdvStringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    AdvStringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    AdvStringGrid1->verticalHeader()->hide();
    AdvStringGrid1->horizontalHeader()->setSectionsClickable(true);
    AdvStringGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    AdvStringGrid1->horizontalHeader()->setStretchLastSection(false);
    // The layout resizes the table, not this class, so the table's own resize events are watched
    // to refit the columns.
    AdvStringGrid1->installEventFilter(this);
    layout->addWidget(AdvStringGrid1, 1);

    pnlBottom = new QFrame(this);
    pnlBottom->setObjectName(QStringLiteral("pnlBottom"));
    auto *buttons = new QHBoxLayout(pnlBottom);
    // The pointer is taken by reference so that the member itself is set. The buttons stand from
    // left to right in the order of the calls below.
    const auto button = [this, buttons](QPushButton *&b, const char *name, const QString &caption) {
        b = new QPushButton(caption, pnlBottom);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
    };
    button(btnCancel, "btnCancel", QStringLiteral("&Cancel"));
    button(btnAutodetect, "btnAutodetect", QStringLiteral("&Autodetect"));
    button(btnEdit, "btnEdit", QStringLiteral("&Edit"));
    button(btnAdd, "btnAdd", QStringLiteral("&Add"));
    button(btnDelete, "btnDelete", QStringLiteral("&Delete"));
    button(btnAllLive, "btnAllLive", QStringLiteral("All Live"));
    button(btnAllListening, "btnAllListening", QStringLiteral("All Listening"));
    button(btnSave, "btnSave", QStringLiteral("&Save"));
    // Push buttons in a QDialog are auto-default, which lets Enter press them. Save and Cancel opt
    // out because both end the editing session.
    btnSave->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    layout->addWidget(pnlBottom);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    for (int k = 0; k < 2; ++k) {
        StatusPanel[k] = new QLabel(StatusBar1);
        StatusPanel[k]->setObjectName(QStringLiteral("StatusPanel%1").arg(k));
        StatusPanel[k]->setFixedWidth(k == 0 ? 250 : 50);
        StatusBar1->addWidget(StatusPanel[k]);
    }
    layout->addWidget(StatusBar1);

    connect(mnuExit, &QAction::triggered, this, [this] { mnuExitClick(); });
    connect(mnuOptions->menuAction(), &QAction::triggered, this, [this] { mnuOptionsClick(); });
    connect(mnuClearDockList, &QAction::triggered, this, [this] { mnuClearDockListClick(); });
    // Must come after mnuOptions exists, since it adds its entries to that menu.
    CreateDockListFileMenu();
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnAutodetect, &QPushButton::clicked, this, [this] { btnAutodetectClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnAllLive, &QPushButton::clicked, this, [this] { btnAllLiveClick(); });
    connect(btnAllListening, &QPushButton::clicked, this, [this] { btnAllListeningClick(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
    // Qt reports the data row from 0; the form's routines count the header as row 0, hence the
    // added 1.
    connect(AdvStringGrid1, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int column) { AdvStringGrid1DblClickCell(row + 1, column); });
    connect(AdvStringGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        // A click on the column already sorted ascending turns it to descending; another column,
        // or a further click, gives ascending. With m_sortColumn at -1 the first click therefore
        // sorts ascending.
        const Qt::SortOrder order = column == m_sortColumn && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                                 : Qt::AscendingOrder;
        SortByColumn(column, order);
    });

    // Runs after the controls are built, because it resets the grid and sets up its header.
    FormCreate();
    NetworkDockForm = this;
}

TNetworkDockForm::~TNetworkDockForm()
{
    FormDestroy();
    // The global pointer follows the form constructed last, so it is cleared only when it still
    // points at this one.
    if (NetworkDockForm == this)
        NetworkDockForm = nullptr;
}

void TNetworkDockForm::FormCreate()
{
    NextRowToAdd = 1;
    ResetGrid();
    AdvStringGrid1->horizontalHeader()->setSortIndicatorShown(true);
    SetColumnWidths();
    CreateRunTimeSockets();
    // Created without a parent, so Qt does not delete it with this form; FormDestroy has to.
    UpdatingForm = new TUpdatingForm(nullptr);
    EnqReplyList.clear();
}

void TNetworkDockForm::FormDestroy()
{
    delete UpdatingForm;
    UpdatingForm = nullptr;
}

void TNetworkDockForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Reloading on those would throw away edits not yet saved.
    if (!event->spontaneous())
        FormShow();
}

void TNetworkDockForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

bool TNetworkDockForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == AdvStringGrid1 && event->type() == QEvent::Resize)
        AdvStringGrid1Resize();
    return QDialog::eventFilter(watched, event);
}

void TNetworkDockForm::done(int result)
{
    // Empties the grid, so whatever still needs the rows, such as saving, has to happen before
    // done is called.
    FormClose();
    QDialog::done(result);
}

void TNetworkDockForm::FormShow()
{
    if (ShopMode())
        resize(width() + 50, height());
    AdvStringGrid1->horizontalHeader()->setSortIndicatorShown(true);
    // Forgets the column sorted in the previous showing, as the rows are about to be loaded
    // afresh.
    m_sortColumn = -1;
    // The load appends from NextRowToAdd, so without this reset the database rows would be added
    // below those already in the grid.
    ResetGrid();
    SetColumnWidths();
    StretchColumnWidths();
    UpdateGridFromDatabase();
    // Comes after the load because the height is worked out from the number of rows.
    SetBestFormHieght();
}

void TNetworkDockForm::FormClose()
{
    if (WhiznetBroadcastListeningSocket1)
        WhiznetBroadcastListeningSocket1->close();
    AdvStringGrid1->horizontalHeader()->setSortIndicatorShown(false);
    ResetGrid();
}

void TNetworkDockForm::FormResize()
{
    // No horizontal bar is shown; StretchColumnWidths spreads the columns over the width instead.
    AdvStringGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AdvStringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TNetworkDockForm::AdvStringGrid1Resize()
{
    // The base widths are restored before stretching. Otherwise the pixels handed out last time
    // would count as used, and the columns could not shrink again when the window gets narrower.
    SetColumnWidths();
    StretchColumnWidths();
}

void TNetworkDockForm::AdvStringGrid1DblClickCell(int ARow, int)
{
    // Opens the editor when the row double-clicked is also the sole selected one, so the dialog
    // cannot open for a different row.
    if (GetTheSingleSelectedRow() == ARow && ARow > 0)
        btnEditClick();
}

// ---- Grid routines ----

int TNetworkDockForm::GridRowCount() const { return AdvStringGrid1->rowCount() + 1; }

void TNetworkDockForm::SetGridRowCount(int Count)
{
    const int old = AdvStringGrid1->rowCount();
    // Count includes the header: 5 gives four table rows. Anything below 2 is raised to 2, so one
    // data row remains even for an empty list.
    AdvStringGrid1->setRowCount(std::max(Count, 2) - 1);
    // Rows just added get read-only blank items, as a new table row has none. When the grid
    // shrinks, old is already past the end and the loop does nothing.
    for (int row = old; row < AdvStringGrid1->rowCount(); ++row) {
        for (int column = 0; column < kColumns; ++column)
            AdvStringGrid1->setItem(row, column, NewItem());
    }
}

QString TNetworkDockForm::Cell(int ACol, int ARow) const
{
    const QTableWidgetItem *item = AdvStringGrid1->item(ARow - 1, ACol);
    return item ? item->text() : QString();
}

void TNetworkDockForm::SetCell(int ACol, int ARow, const QString &Text)
{
    QTableWidgetItem *item = AdvStringGrid1->item(ARow - 1, ACol);
    if (!item) {
        item = NewItem();
        AdvStringGrid1->setItem(ARow - 1, ACol, item);
    }
    item->setText(Text);
}

bool TNetworkDockForm::RowHasCheckBox(int ARow) const
{
    // The check box is recognised by the item's flag. The blank row of an empty list lacks it,
    // which keeps that row out of the actions on active docks.
    const QTableWidgetItem *item = AdvStringGrid1->item(ARow - 1, kActiveColumn);
    return item && (item->flags() & Qt::ItemIsUserCheckable);
}

bool TNetworkDockForm::RowChecked(int ARow) const
{
    const QTableWidgetItem *item = AdvStringGrid1->item(ARow - 1, kActiveColumn);
    return RowHasCheckBox(ARow) && item->checkState() == Qt::Checked;
}

void TNetworkDockForm::SetRowChecked(int ARow, bool Checked)
{
    // A fresh item replaces the old one, which the table deletes in setItem. The new item has no
    // background, so callers filling rows run PaintCells afterwards.
    auto *item = NewItem();
    // This flag lets the user toggle the box even though the table has no edit triggers;
    // RowChecked reads the result straight from the item.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
    item->setTextAlignment(Qt::AlignCenter);
    AdvStringGrid1->setItem(ARow - 1, kActiveColumn, item);
}

TNetworkDockRow TNetworkDockForm::GridRow(int ARow) const
{
    TNetworkDockRow row;
    row.Num = Cell(0, ARow);
    row.Active = RowChecked(ARow);
    row.DockIp = Cell(2, ARow);
    row.DockType = Cell(3, ARow);
    row.DockMode = Cell(4, ARow);
    row.DockModel = Cell(5, ARow);
    row.DockSerial = Cell(6, ARow);
    row.DockAlias = Cell(7, ARow);
    return row;
}

void TNetworkDockForm::SetGridRow(int ARow, const TNetworkDockRow &Row)
{
    SetCell(0, ARow, Row.Num);
    SetRowChecked(ARow, Row.Active);
    SetCell(2, ARow, Row.DockIp);
    SetCell(3, ARow, Row.DockType);
    SetCell(4, ARow, Row.DockMode);
    SetCell(5, ARow, Row.DockModel);
    SetCell(6, ARow, Row.DockSerial);
    SetCell(7, ARow, Row.DockAlias);
}

int TNetworkDockForm::MakeRoomForNextRow()
{
    // With an empty list NextRowToAdd is 1 and the count 2, so the blank row is used. After one
    // dock it is 2, and the count grows to 3. NextRowToAdd itself is left for the caller to
    // advance once the row is filled.
    if (NextRowToAdd >= GridRowCount())
        SetGridRowCount(NextRowToAdd + 1);
    return NextRowToAdd;
}

void TNetworkDockForm::ResetGrid()
{
    AdvStringGrid1->clearSelection();
    // Dropping the rows deletes their items, so the row made next starts blank. Going straight to
    // a count of 2 would keep the first dock's texts and check box.
    AdvStringGrid1->setRowCount(0);
    SetGridRowCount(2);
    SetHeaders();
    NextRowToAdd = 1;
}

void TNetworkDockForm::PaintCells()
{
    for (int row = 1; row < GridRowCount(); ++row) {
        for (int column = 0; column < kColumns; ++column) {
            QTableWidgetItem *item = AdvStringGrid1->item(row - 1, column);
            if (!item)
                continue;
            // The Active cell has no text, so its check box is what marks it as filled.
            const bool filled = !item->text().isEmpty() || (item->flags() & Qt::ItemIsUserCheckable);
            // An empty cell gets a default brush, which removes a colour left from before.
            item->setBackground(filled ? (row % 2 ? kOddRowColour : kEvenRowColour) : QBrush());
        }
    }
}

void TNetworkDockForm::SetHeaders()
{
    AdvStringGrid1->setHorizontalHeaderLabels({QStringLiteral("Num"), QStringLiteral("Active"),
                                               QStringLiteral("Dock IP"), QStringLiteral("Dock Type"),
                                               QStringLiteral("Dock Mode"), QStringLiteral("Dock Model"),
                                               QStringLiteral("Dock Serial"), QStringLiteral("Dock Alias")});
}

void TNetworkDockForm::SetColumnWidths()
{
    const bool shop = ShopMode();
    // Dock Type and Dock Model are shown in shop mode only. Their cells are still filled and saved
    // when hidden.
    AdvStringGrid1->setColumnHidden(3, !shop);
    AdvStringGrid1->setColumnHidden(5, !shop);
    for (int column = 0; column < kColumns; ++column) {
        if (!AdvStringGrid1->isColumnHidden(column))
            AdvStringGrid1->setColumnWidth(column, kShopWidths[column]);
    }
}

void TNetworkDockForm::StretchColumnWidths()
{
    int used = 0;
    QList<int> columns;
    for (int column = 0; column < kColumns; ++column) {
        if (AdvStringGrid1->isColumnHidden(column))
            continue;
        used += AdvStringGrid1->columnWidth(column);
        if (column >= 2)
            columns.append(column);
    }
    // Worked example outside shop mode with a table 700 wide: 700 - 510 - 20 leaves 170 to share
    // among columns 2, 4, 6 and 7. Columns 2 and 4 get 43 pixels, 6 and 7 get 42.
    int spare = AdvStringGrid1->width() - used - 20;
    // With no spare width the base widths stay. The check for no columns also keeps the modulo
    // below from dividing by zero.
    if (columns.isEmpty() || spare <= 0)
        return;
    // One pixel at a time, columns 2 to the last in turn.
    QList<int> extra(columns.size(), 0);
    for (int k = 0; spare > 0; --spare, k = (k + 1) % int(columns.size()))
        ++extra[k];
    for (int k = 0; k < columns.size(); ++k)
        AdvStringGrid1->setColumnWidth(columns[k], AdvStringGrid1->columnWidth(columns[k]) + extra[k]);
}

void TNetworkDockForm::SetBestFormHieght()
{
    int bottom = 0;
    // Takes the lowest bottom edge among the screens, in desktop coordinates.
    for (const QScreen *screen : QGuiApplication::screens())
        bottom = std::max(bottom, screen->availableGeometry().y() + screen->availableGeometry().height());
    if (bottom <= 0)
        return;
    // GridRowCount includes the header, so the header is allowed for as one more row of default
    // height.
    int wanted = GridRowCount() * AdvStringGrid1->verticalHeader()->defaultSectionSize() + pnlBottom->height() +
                 pnlTop->height() + StatusBar1->height() + Bevel1->height() + 60;
    wanted = std::min(wanted, bottom - 50);
    // The window grows to fit but is not shrunk here, so a taller size chosen by the user is kept.
    if (height() < wanted)
        resize(width(), wanted);
    // Centres the window vertically, 10 pixels above the middle: with bottom 1040 and height 400,
    // y becomes 520 - 200 - 10 = 310.
    move(x(), bottom / 2 - height() / 2 - 10);
}

int TNetworkDockForm::GetTheSingleSelectedRow() const
{
    // A set, so a row covered by more than one selection range counts once. The result is 0 for no
    // row or several; 0 is the header and so cannot be mistaken for a dock.
    QSet<int> rows;
    for (const QItemSelectionRange &range : AdvStringGrid1->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.insert(row + 1);
    }
    return rows.size() == 1 ? *rows.begin() : 0;
}

int TNetworkDockForm::GetRowofDockIpAlreadyintheGrid(const QString &DockIp) const
{
    // An empty list still has one blank row, which would otherwise match an empty address.
    if (ListIsEmpty())
        return 0;
    for (int row = 1; row < GridRowCount(); ++row) {
        if (Cell(2, row) == DockIp)
            return row;
    }
    return 0;
}

int TNetworkDockForm::GetRowofDockSerialNumberAlreadyintheGrid(const QString &DockSerial) const
{
    if (ListIsEmpty())
        return 0;
    for (int row = 1; row < GridRowCount(); ++row) {
        // Serials are compared without surrounding spaces, unlike the address search, which wants
        // an exact match.
        if (Cell(6, row).trimmed() == DockSerial.trimmed())
            return row;
    }
    return 0;
}

void TNetworkDockForm::SortByColumn(int ACol, Qt::SortOrder Order)
{
    m_sortColumn = ACol;
    m_sortOrder = Order;
    AdvStringGrid1->horizontalHeader()->setSortIndicator(ACol, Order);
    // The column and order are remembered even for an empty list, but the rows are left alone:
    // writing the blank row back through SetGridRow would give it a check box.
    if (ListIsEmpty())
        return;
    std::vector<TNetworkDockRow> rows;
    for (int row = 1; row < GridRowCount(); ++row)
        rows.push_back(GridRow(row));
    const auto key = [ACol](const TNetworkDockRow &r) -> QString {
        const QString cells[kColumns] = {r.Num,       QString(),   r.DockIp,     r.DockType,
                                         r.DockMode,  r.DockModel, r.DockSerial, r.DockAlias};
        return cells[ACol];
    };
    const auto less = [&](const TNetworkDockRow &a, const TNetworkDockRow &b) {
        // Compared as numbers, so 9 comes before 10; as text it would be the other way round. Text
        // that is not a number counts as 0.
        if (ACol == 0)
            return a.Num.trimmed().toLongLong() < b.Num.trimmed().toLongLong();
        if (ACol == kActiveColumn)
            return int(a.Active) < int(b.Active);
        return QString::compare(key(a), key(b), Qt::CaseInsensitive) < 0;
    };
    // Descending swaps the arguments instead of negating the result. Negation would call equal
    // rows less than one another, which breaks the ordering std::stable_sort requires; this way
    // equal rows keep their present order.
    std::stable_sort(rows.begin(), rows.end(), [&](const TNetworkDockRow &a, const TNetworkDockRow &b) {
        return Order == Qt::AscendingOrder ? less(a, b) : less(b, a);
    });
    // Num travels with its row, so after sorting by another column it no longer matches the grid
    // position.
    for (int k = 0; k < int(rows.size()); ++k)
        SetGridRow(k + 1, rows[size_t(k)]);
    // The selection belongs to positions, not docks, and would now mark different rows.
    AdvStringGrid1->clearSelection();
    PaintCells();
}

// ---- Load and save ----

void TNetworkDockForm::UpdateGridFromDatabase()
{
    TPageConnection connection(TPageDbParams::Main());
    if (!connection.Connect())
        Dialogs::error(QStringLiteral("2a Exception class name = EDatabaseError\r\n2a Exception message = ") +
                       connection.LastError());
    TPageQuery query(&connection);
    // SaveTableToDatabase deletes with this same condition. The two must stay alike, or saving
    // would delete rows that were not loaded or duplicate those that were.
    query.SetSQL(QStringLiteral("SELECT * FROM networkdocks WHERE dockmodel = 'Solv'"));
    if (!query.Open()) {
        Dialogs::error(QStringLiteral("2b Exception class name = EDatabaseError\r\n2b Exception message = ") +
                       query.LastError());
        connection.Disconnect();
        return;
    }
    for (query.First(); !query.Eof(); query.Next()) {
        const int row = MakeRoomForNextRow();
        TNetworkDockRow r;
        // Num is the position in the grid; it is neither read from the table nor written to it.
        r.Num = QString::number(row);
        r.Active = query.FieldByName(QStringLiteral("active")).toBool();
        r.DockIp = query.FieldByName(QStringLiteral("dockip")).toString().trimmed();
        r.DockType = query.FieldByName(QStringLiteral("docktype")).toString().trimmed();
        r.DockMode = query.FieldByName(QStringLiteral("dockmode")).toString().trimmed();
        r.DockModel = query.FieldByName(QStringLiteral("dockmodel")).toString().trimmed();
        r.DockSerial = query.FieldByName(QStringLiteral("dockserial")).toString().trimmed();
        r.DockAlias = query.FieldByName(QStringLiteral("dockalias")).toString().trimmed();
        // A single space makes the cell count as non-empty, so PaintCells colours it like the rest
        // of the row.
        if (r.DockAlias.isEmpty())
            r.DockAlias = QStringLiteral(" ");
        SetGridRow(row, r);
        ++NextRowToAdd;
    }
    query.Close();
    connection.Disconnect();
    PaintCells();
}

bool TNetworkDockForm::SaveTableToDatabase()
{
    TPageConnection connection(TPageDbParams::Main());
    QString error;
    // The old rows go only together with the new ones landing: one transaction.
    const auto run = [&]() -> bool {
        if (!connection.Connect() || !connection.StartTransaction()) {
            error = connection.LastError();
            return false;
        }
        // Local to the lambda, so the statement is destroyed before the commit, rollback or
        // disconnect below.
        QSqlQuery statement(connection.Database());
        if (!statement.exec(QStringLiteral("DELETE FROM networkdocks WHERE dockmodel = 'Solv'"))) {
            error = statement.lastError().text();
            return false;
        }
        // An empty list is a valid save: the delete alone is committed. Going on would insert the
        // blank grid row as a dock.
        if (ListIsEmpty())
            return true;
        if (!statement.prepare(QStringLiteral("INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, "
                                              "dockserial, active, dockalias) VALUES (?, ?, ?, ?, ?, ?, ?)"))) {
            error = statement.lastError().text();
            return false;
        }
        for (int row = 1; row < GridRowCount(); ++row) {
            const TNetworkDockRow r = GridRow(row);
            // Values are bound by position and must follow the column list of the INSERT; active
            // comes next to last there, not second as in the grid. After exec, Qt starts again at
            // the first placeholder for the next row.
            statement.addBindValue(r.DockIp);
            statement.addBindValue(r.DockType);
            statement.addBindValue(r.DockMode);
            statement.addBindValue(r.DockModel);
            statement.addBindValue(r.DockSerial);
            statement.addBindValue(r.Active);
            statement.addBindValue(r.DockAlias);
            if (!statement.exec()) {
                error = statement.lastError().text();
                return false;
            }
        }
        return true;
    };
    bool saved = run();
    // The save counts as done once the commit succeeds; a refused commit takes the same path as a
    // failed statement.
    if (saved && !connection.Commit()) {
        saved = false;
        error = connection.LastError();
    }
    if (!saved) {
        // When connecting failed there is no transaction to undo.
        if (connection.Connected())
            connection.Rollback();
        if (error.trimmed().isEmpty())
            error = QStringLiteral("The database did not answer");
        Dialogs::error(QStringLiteral("The dock list could not be saved; the table keeps its rows.\r\n") +
                       error.trimmed());
    }
    connection.Disconnect();
    return saved;
}

// ---- Buttons and menu ----

void TNetworkDockForm::btnCancelClick()
{
    AdvStringGrid1->horizontalHeader()->setSortIndicatorShown(false);
    ResetGrid();
    // Leaves without touching the database, so the table keeps the list as last saved.
    done(mrAbort);
}

void TNetworkDockForm::mnuExitClick() { done(mrIgnore); }

void TNetworkDockForm::mnuOptionsClick() {}

void TNetworkDockForm::mnuClearDockListClick()
{
    // Clears the grid alone; the database rows remain until Save is pressed.
    ResetGrid();
    // Back to the constructor's height, since SetBestFormHieght does not shrink the window.
    resize(width(), 400);
}

void TNetworkDockForm::btnSaveClick()
{
    if (ListIsEmpty()) {
        AdvStringGrid1->horizontalHeader()->setSortIndicatorShown(false);
        ResetGrid();
    }
    // On failure the window stays open with its rows, so the user can try again.
    // SaveTableToDatabase has already shown the reason.
    if (!SaveTableToDatabase())
        return;
    ResetGrid();
    done(mrOk);
    Dialogs::information(
        QStringLiteral("Any changes made to the Dock Setup will not be reflected until the software is restarted!"));
}

void TNetworkDockForm::btnDeleteClick()
{
    if (ListIsEmpty())
        return;
    // The selection is copied into the form's row numbers first, because it is cleared before the
    // rows are removed.
    QList<int> rows;
    for (const QItemSelectionRange &range : AdvStringGrid1->selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) {
            if (!rows.contains(row + 1))
                rows.append(row + 1);
        }
    }
    if (rows.isEmpty()) {
        Dialogs::information(QStringLiteral("Select one row for deleting"));
        return;
    }
    if (!Dialogs::ask(QStringLiteral("Are you sure you wish to delete these rows?"), QString(), DialogKind::Warning))
        return;
    // Sorted so that the loop below can remove from the bottom up. With rows 2 and 4 chosen,
    // removing 2 first would turn row 4 into row 3 and the wrong dock would go.
    std::sort(rows.begin(), rows.end());
    AdvStringGrid1->clearSelection();
    // True when there is a single data row or every one is selected: three docks give a count of
    // 4, so three selected rows reach the limit.
    if (GridRowCount() == 2 || rows.size() >= GridRowCount() - 1) {
        // The grid keeps one row: the last one left is blanked instead.
        ResetGrid();
    } else {
        for (int k = int(rows.size()) - 1; k >= 0; --k)
            AdvStringGrid1->removeRow(rows[k] - 1);
        // The first free row is just past the last dock: five docks less two leaves a count of 4,
        // so the next goes into row 4.
        NextRowToAdd = GridRowCount();
        // Closes the gaps in Num, which also renumbers a sorted list in its present order.
        for (int row = 1; row < GridRowCount(); ++row)
            SetCell(0, row, QString::number(row));
    }
    // Rows that moved up may have changed between odd and even, so their colours are set again.
    PaintCells();
}

void TNetworkDockForm::btnAllLiveClick()
{
    if (!Dialogs::ask(QStringLiteral("Make all the active docks Live?")))
        return;
    for (int row = 1; row < GridRowCount(); ++row) {
        // Unchecked docks keep their mode, as does the blank row of an empty list, which has no
        // check box. The change stays in the grid until Save.
        if (RowChecked(row))
            SetCell(4, row, QStringLiteral("Live"));
    }
}

void TNetworkDockForm::btnAllListeningClick()
{
    if (!Dialogs::ask(QStringLiteral("Make all the active docks Listening?")))
        return;
    for (int row = 1; row < GridRowCount(); ++row) {
        // The same rule as for All Live: checked rows only, in column 4, Dock Mode.
        if (RowChecked(row))
            SetCell(4, row, QStringLiteral("Listening"));
    }
}

void TNetworkDockForm::btnAddClick() { ShowEditForm(true, 0); }

void TNetworkDockForm::btnEditClick()
{
    if (ListIsEmpty())
        return;
    // The dialog edits one dock at a time, so 0, meaning none or several selected, is turned away
    // with a message.
    const int row = GetTheSingleSelectedRow();
    if (row == 0) {
        Dialogs::information(QStringLiteral("You must select only one row in order to edit"));
        return;
    }
    ShowEditForm(false, row);
}

// Add and Edit share the dialog: it is prepared, shown modally and read back after Save.
void TNetworkDockForm::ShowEditForm(bool Adding, int ARow)
{
    // The edit dialog is a shared object this class does not create. While there is none, Add and
    // Edit do nothing.
    TNetworkDockEditForm *form = NetworkDockEditForm;
    if (!form)
        return;
    QCheckBox *chkActive = form->chkActive;
    QLineEdit *edtIPAddress = form->edtIPAddress;
    QCheckBox *chkEnhancedDock = form->chkEnhancedDock;
    QComboBox *cboType = form->cboType;
    QComboBox *cboMode = form->cboMode;
    QComboBox *cboModel = form->cboModel;
    QLineEdit *edtSerial = form->edtSerial;
    QLineEdit *edtAlias = form->edtAlias;
    const auto select = [](QComboBox *box, const QString &text) {
        // MatchFixedString ignores case, so "live" finds "Live". Text not in the list can be taken
        // over by an editable box; otherwise the box keeps its selection.
        const int index = box->findText(text, Qt::MatchFixedString);
        if (index >= 0)
            box->setCurrentIndex(index);
        else if (box->isEditable())
            box->setEditText(text);
    };
    if (Adding) {
        // The dialog is reused and still holds the values of its last use, so Add sets the
        // starting values again.
        chkActive->setChecked(true);
        edtIPAddress->setText(QStringLiteral("10.0.0.1"));
        select(cboType, QStringLiteral("Digi"));
        chkEnhancedDock->setChecked(true);
        select(cboMode, QStringLiteral("Live"));
        edtSerial->setText(QStringLiteral("00000"));
        edtAlias->setText(QStringLiteral(" "));
        select(cboModel, QStringLiteral("Solv"));
    } else {
        const TNetworkDockRow r = GridRow(ARow);
        chkActive->setChecked(r.Active);
        edtIPAddress->setText(r.DockIp);
        // The stored type is matched in any capitalisation and shown in the spelling used here.
        // The enhanced box follows the type, checked for Digi and cleared for Wiznet; it is not
        // read back after Save.
        const QString type = r.DockType.trimmed().toUpper();
        if (type == QLatin1String("DIGI")) {
            select(cboType, QStringLiteral("Digi"));
            chkEnhancedDock->setChecked(true);
        } else if (type == QLatin1String("WIZNET")) {
            select(cboType, QStringLiteral("Wiznet"));
            chkEnhancedDock->setChecked(false);
        }
        const QString mode = r.DockMode.trimmed().toUpper();
        if (mode == QLatin1String("LIVE"))
            select(cboMode, QStringLiteral("Live"));
        else if (mode == QLatin1String("LISTENING"))
            select(cboMode, QStringLiteral("Listening"));
        select(cboModel, r.DockModel);
        edtSerial->setText(r.DockSerial);
        edtAlias->setText(r.DockAlias);
    }
    const int result = form->exec();
    if (result == mrOk) {
        int row = ARow;
        TNetworkDockRow r;
        if (Adding) {
            // Room is made after the dialog was accepted, so a cancelled Add leaves the grid
            // unchanged.
            row = MakeRoomForNextRow();
            r.Num = QString::number(row);
        } else {
            // SetGridRow overwrites the whole row, so an edited dock must bring its present number
            // along.
            r.Num = Cell(0, row);
        }
        r.Active = chkActive->isChecked();
        r.DockIp = edtIPAddress->text();
        r.DockType = cboType->currentText();
        r.DockMode = cboMode->currentText();
        r.DockModel = cboModel->currentText();
        r.DockSerial = edtSerial->text();
        r.DockAlias = edtAlias->text().isEmpty() ? QStringLiteral(" ") : edtAlias->text();
        SetGridRow(row, r);
        // An edit reuses its row; advancing here as well would leave a blank row in the list after
        // the next Add.
        if (Adding)
            ++NextRowToAdd;
        PaintCells();
        SetBestFormHieght();
    } else if (result != mrNone && result != mrCancel && result != mrAbort && result != mrClose &&
               result != mrIgnore) {
        StatusPanel[1]->setText(QStringLiteral("Unexpected Response From Edit Form"));
    }
}
