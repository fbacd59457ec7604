// The network dock list window against networkdocks: loading, the grid operations, the rewrite of
// the table on Save, and a database server that goes away.
#include "Dialogs.h"
#include "Global.h"
#include "LoginGate.h"
#include "Main.h"
#include "NetworkDockFormRig.h"
#include "PageDatabaseScope.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Runs the dock list window against a real networkdocks table: showing the form loads the rows,
// the click handlers change the grid, and Save writes the grid back. Tests insert rows with Row,
// read the grid through GridText and RowText and the table through Table, so both ends of the trip
// are compared. The edit dialog is played by EditScript's OnShown function and the message boxes
// by ScriptedDialogs. The window lists only docks of model Solv, and rows of another model must
// come through a save unchanged. The last test halts a private server of its own.
class NetworkDockList : public ::testing::Test {
protected:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        db = std::make_unique<PageDatabaseScope>();
        ASSERT_TRUE(db->ok());
        // GlobalVars and the database have to be in place before the form is made, and TearDown
        // takes them away only after it.
        GlobalVars = new TGlobalVars(nullptr);
        form = std::make_unique<TNetworkDockForm>();
    }

    void TearDown() override
    {
        form.reset();
        delete GlobalVars;
        GlobalVars = nullptr;
        db.reset();
    }

    // Stores one dock straight in the table, without the window. The arguments come in a different
    // order from the columns: active is the fourth argument but is bound as $6, after the serial.
    bool Row(const QString &ip, const QString &type, const QString &mode, bool active, const QString &serial,
             const QString &alias, const QString &model = QStringLiteral("Solv"))
    {
        return db->db->exec(TestDatabase::Main,
                            QStringLiteral("INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, dockserial, "
                                           "active, dockalias) VALUES ($1, $2, $3, $4, $5, $6, $7)"),
                            {ip, type, mode, model, serial, active, alias});
    }

    // The table in stored order, one "ip|type|mode|model|serial|active|alias" text per row.
    QStringList Table(const QString &condition = QStringLiteral("true"))
    {
        // Rows are ordered by ctid, their place in storage, which shows the order in which a save
        // wrote them. string_agg gives NULL for no rows, hence the empty list. The brackets make a
        // blank alias visible. Splitting at commas works only while no field holds one, and
        // condition goes into the statement as plain SQL text.
        const QVariant rows = db->db->scalar(
            TestDatabase::Main,
            QStringLiteral("SELECT string_agg(concat_ws('|', dockip, docktype, dockmode, dockmodel, dockserial, "
                           "CASE WHEN active THEN '1' ELSE '0' END, '[' || dockalias || ']'), ',' ORDER BY ctid) "
                           "FROM networkdocks WHERE %1")
                .arg(condition));
        return rows.isNull() ? QStringList() : rows.toString().split(QLatin1Char(','));
    }

    void Show()
    {
        // The form loads the table each time it is shown, so rows must be inserted before this
        // call.
        form->show();
        ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    }

    void SelectRows(int first, int last)
    {
        // Rows are counted from 1 as in Cell and RowText, while the table widget counts from 0
        // without its header: rows 2 to 3 become widget rows 1 to 2, over all eight columns.
        // setRangeSelected adds to a selection, so the old one is cleared first.
        form->AdvStringGrid1->clearSelection();
        form->AdvStringGrid1->setRangeSelected(QTableWidgetSelectionRange(first - 1, 0, last - 1, 7), true);
    }

    QTemporaryDir folder;
    // folder must stay declared above this member, because the initializer uses its path and
    // members are built in order of declaration.
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ScriptedDialogs dialogs;
    std::unique_ptr<PageDatabaseScope> db;
    EditScript edit;
    std::unique_ptr<TNetworkDockForm> form;
};

TEST_F(NetworkDockList, RoundTripThroughTheGridAndBackToTheTable)
{
    ASSERT_TRUE(Row("127.31.1.2", "Wiznet", "Live", true, "10002", "North"));
    ASSERT_TRUE(Row("127.31.1.3", "Digi", "Listening", false, "10003", ""));
    ASSERT_TRUE(Row("127.31.1.4", "Wiznet", "Listening", true, "10004", "South"));
    ASSERT_TRUE(Row("127.31.1.9", "Digi", "Live", true, "90009", "Other kind", "Tesra"));
    Show();
    // The Tesra dock is missing from the grid, and the empty alias of row 2 appears as one blank.
    EXPECT_EQ(GridText(*form), (QStringList{"1|1|127.31.1.2|Wiznet|Live|Solv|10002|North",
                                            "2|0|127.31.1.3|Digi|Listening|Solv|10003| ",
                                            "3|1|127.31.1.4|Wiznet|Listening|Solv|10004|South"}));
    EXPECT_EQ(form->NextRowToAdd, 4);

    // Add: the dialog comes prepared for a new DIGI dock; what it returns becomes row 4.
    edit.OnShown = [](TNetworkDockEditForm &e) {
        e.edtIPAddress->setText("127.31.1.5");
        e.chkEnhancedDock->setChecked(false);
        e.edtSerial->setText("10005");
        e.edtAlias->setText("");
        return int(mrOk);
    };
    form->btnAddClick();
    EXPECT_EQ(edit.Shown, 1);
    EXPECT_EQ(edit.PreparedText(), "1|10.0.0.1|Digi|1|Live|Solv|00000| ");
    EXPECT_EQ(RowText(*form, 4), "4|1|127.31.1.5|Wiznet|Live|Solv|10005| ");
    EXPECT_EQ(form->NextRowToAdd, 5);

    // Cancel, the frame's close and an unexpected answer change nothing; only the last is noted.
    struct Outcome {
        int result;
        QString status;
    };
    // The address typed in each pass must be dropped, so the row count and NextRowToAdd stay at 5:
    // the header and four docks.
    for (const Outcome &o : {Outcome{mrAbort, ""}, Outcome{mrNone, ""}, Outcome{mrRetry, "Unexpected Response From Edit Form"}}) {
        SCOPED_TRACE(o.result);
        form->StatusPanel[1]->clear();
        edit.OnShown = [&](TNetworkDockEditForm &e) {
            e.edtIPAddress->setText("127.31.1.77");
            return o.result;
        };
        form->btnAddClick();
        EXPECT_EQ(form->NextRowToAdd, 5);
        EXPECT_EQ(form->GridRowCount(), 5);
        EXPECT_EQ(form->StatusPanel[1]->text(), o.status);
    }

    // Edit: the dialog shows the row; the row takes what it returns.
    SelectRows(2, 2);
    edit.OnShown = [](TNetworkDockEditForm &e) {
        e.cboMode->setCurrentText("Live");
        e.chkActive->setChecked(true);
        e.edtAlias->setText("");
        return int(mrOk);
    };
    form->btnEditClick();
    EXPECT_EQ(edit.PreparedText(), "0|127.31.1.3|Digi|1|Listening|Solv|10003| ");
    EXPECT_EQ(RowText(*form, 2), "2|1|127.31.1.3|Digi|Live|Solv|10003| ");

    // Two rows selected: no dialog.
    SelectRows(1, 2);
    dialogs.clear();
    form->btnEditClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"You must select only one row in order to edit"});
    // One dialog for the first Add, three for the outcomes and one for Edit make five, so the
    // refused edit opened none.
    EXPECT_EQ(edit.Shown, 5);

    // All Listening, then All Live: only the active rows change.
    form->SetRowChecked(3, false);
    // No answer is queued for the question here, which the scripted dialogs take as Yes; the run
    // further down queues a No.
    form->btnAllListeningClick();
    EXPECT_EQ(GridText(*form), (QStringList{"1|1|127.31.1.2|Wiznet|Listening|Solv|10002|North",
                                            "2|1|127.31.1.3|Digi|Listening|Solv|10003| ",
                                            "3|0|127.31.1.4|Wiznet|Listening|Solv|10004|South",
                                            "4|1|127.31.1.5|Wiznet|Listening|Solv|10005| "}));
    // Row 3 is inactive but already Listening, so the first run cannot show that it was skipped.
    // Setting it to Live makes the second run tell the difference. Cell and SetCell take the
    // column before the row.
    form->SetCell(4, 3, "Live");
    form->btnAllListeningClick();
    EXPECT_EQ(form->Cell(4, 3), "Live") << "an inactive row keeps its mode";
    form->btnAllLiveClick();
    EXPECT_EQ(form->Cell(4, 1), "Live");
    EXPECT_EQ(form->Cell(4, 4), "Live");
    dialogs.answer(DialogResult::No);
    form->btnAllListeningClick();
    EXPECT_EQ(form->Cell(4, 1), "Live") << "answering No changes nothing";

    // Header sort: the IP column descending, then the serial column ascending.
    form->SortByColumn(2, Qt::DescendingOrder);
    EXPECT_EQ(form->Cell(2, 1), "127.31.1.5");
    EXPECT_EQ(form->Cell(2, 4), "127.31.1.2");
    EXPECT_EQ(form->Cell(0, 1), "4") << "sorting does not renumber";

    // Save: the rows in display order, the other model untouched, the blank alias kept.
    dialogs.clear();
    form->btnSaveClick();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrOk);
    EXPECT_EQ(dialogs.texts(),
              QStringList{"Any changes made to the Dock Setup will not be reflected until the software is restarted!"});
    EXPECT_EQ(Table("dockmodel = 'Solv'"), (QStringList{"127.31.1.5|Wiznet|Live|Solv|10005|1|[ ]",
                                                        "127.31.1.4|Wiznet|Live|Solv|10004|0|[South]",
                                                        "127.31.1.3|Digi|Live|Solv|10003|1|[ ]",
                                                        "127.31.1.2|Wiznet|Live|Solv|10002|1|[North]"}));
    EXPECT_EQ(Table("dockmodel <> 'Solv'"), QStringList{"127.31.1.9|Digi|Live|Tesra|90009|1|[Other kind]"});
    EXPECT_EQ(form->NextRowToAdd, 1);
    EXPECT_EQ(form->GridRowCount(), 2);
}

TEST_F(NetworkDockList, DeletingRowsRenumbersAndTheLastRowIsBlanked)
{
    for (int k = 1; k <= 5; ++k)
        ASSERT_TRUE(Row(QStringLiteral("127.31.1.%1").arg(10 + k), "Wiznet", "Live", true,
                        QStringLiteral("1000%1").arg(k), QStringLiteral("Dock %1").arg(k)));
    Show();
    dialogs.clear();
    form->AdvStringGrid1->clearSelection();
    form->btnDeleteClick();
    EXPECT_EQ(dialogs.texts(), QStringList{"Select one row for deleting"});

    struct Case {
        int first, last;
        DialogResult answer;
        QStringList ipsLeft;
    };
    // Each case starts from the list the one before left. After the No all five remain; then .12
    // goes, rows 2 to 3 are .13 and .14, row 2 is then .15, and deleting the last dock leaves one
    // blank row, written here as an empty address.
    const Case cases[] = {
        {2, 2, DialogResult::No, {"127.31.1.11", "127.31.1.12", "127.31.1.13", "127.31.1.14", "127.31.1.15"}},
        {2, 2, DialogResult::Yes, {"127.31.1.11", "127.31.1.13", "127.31.1.14", "127.31.1.15"}},
        {2, 3, DialogResult::Yes, {"127.31.1.11", "127.31.1.15"}},
        {2, 2, DialogResult::Yes, {"127.31.1.11"}},
        {1, 1, DialogResult::Yes, {""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ipsLeft.join(' ').toStdString());
        SelectRows(c.first, c.last);
        dialogs.clear();
        dialogs.answer(c.answer);
        form->btnDeleteClick();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.messages()[0].text, "Are you sure you wish to delete these rows?");
        EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Warning);
        QStringList ips;
        for (int row = 1; row < form->GridRowCount(); ++row) {
            ips.append(form->Cell(2, row));
            // The blank row of an emptied list has no number, so the check is left out for it.
            if (!c.ipsLeft.value(0).isEmpty()) {
                EXPECT_EQ(form->Cell(0, row), QString::number(row)) << "renumbered in display order";
            }
        }
        EXPECT_EQ(ips, c.ipsLeft);
    }
    EXPECT_EQ(form->NextRowToAdd, 1);
    EXPECT_FALSE(form->RowHasCheckBox(1)) << "the blanked row has no check box";
    EXPECT_EQ(RowText(*form, 1), "|-||||||");
}

TEST_F(NetworkDockList, AnEmptyListFillsItsBlankRowAndSavingItDeletesOnlyTheSingleGasRows)
{
    ASSERT_TRUE(Row("127.31.1.21", "Digi", "Live", true, "90021", "Kept", "Tesra"));
    Show();
    EXPECT_EQ(form->GridRowCount(), 2);
    EXPECT_EQ(form->NextRowToAdd, 1);
    EXPECT_EQ(RowText(*form, 1), "|-||||||");

    edit.OnShown = [](TNetworkDockEditForm &e) {
        e.edtIPAddress->setText("127.31.1.22");
        return int(mrOk);
    };
    // The script sets only the address; type, mode and serial 00000 in the new row are what the
    // dialog came with.
    form->btnAddClick();
    EXPECT_EQ(form->GridRowCount(), 2) << "the blank row is filled, none added";
    EXPECT_EQ(RowText(*form, 1), "1|1|127.31.1.22|Digi|Live|Solv|00000| ");
    form->btnSaveClick();
    EXPECT_EQ(Table("dockmodel = 'Solv'"), QStringList{"127.31.1.22|Digi|Live|Solv|00000|1|[ ]"});

    // Showing again loads the dock just saved, so the clear below has a row to remove and the save
    // after it a row to delete.
    Show();
    form->mnuClearDockListClick();
    EXPECT_TRUE(form->ListIsEmpty());
    form->btnSaveClick();
    EXPECT_EQ(Table("dockmodel = 'Solv'"), QStringList());
    EXPECT_EQ(Table(), QStringList{"127.31.1.21|Digi|Live|Tesra|90021|1|[Kept]"});
}

TEST_F(NetworkDockList, TypeAndModelColumnsShowOnlyInTheShopRunMode)
{
    ASSERT_TRUE(Row("127.31.1.31", "Wiznet", "Live", true, "10031", "A"));
    struct Case {
        int16_t mode;
        bool shown;
    };
    // Shown once first: the layout settles the window's smallest size.
    Show();
    form->btnCancelClick();
    for (const Case c : {Case{ST_SHOP, true}, Case{ST_NORMAL, false}, Case{ST_QC, false}}) {
        SCOPED_TRACE(c.mode);
        // Has to be set before Show, because the columns are hidden or shown when the window
        // opens.
        GlobalVars->Options.SoftwareType = c.mode;
        const int widthBefore = form->width();
        Show();
        EXPECT_EQ(!form->AdvStringGrid1->isColumnHidden(3), c.shown);
        EXPECT_EQ(!form->AdvStringGrid1->isColumnHidden(5), c.shown);
        EXPECT_EQ(form->width() - widthBefore, c.shown ? 50 : 0);
        QStringList headers;
        for (int column = 0; column < 8; ++column)
            headers.append(form->AdvStringGrid1->horizontalHeaderItem(column)->text());
        EXPECT_EQ(headers, (QStringList{"Num", "Active", "Dock IP", "Dock Type", "Dock Mode", "Dock Model",
                                        "Dock Serial", "Dock Alias"}));
        form->btnCancelClick();
        EXPECT_EQ(form->result(), mrAbort);
        EXPECT_EQ(form->NextRowToAdd, 1);
    }
}

TEST_F(NetworkDockList, HeaderSortsByNumberCheckBoxAndText)
{
    ASSERT_TRUE(Row("127.31.1.42", "Wiznet", "Live", false, "300", "b"));
    ASSERT_TRUE(Row("127.31.1.41", "Wiznet", "Live", true, "20", "C"));
    ASSERT_TRUE(Row("127.31.1.43", "Wiznet", "Live", true, "1000", "a"));
    Show();
    // Numbers as numbers, so that 10 follows 9; made so by renumbering after a move.
    form->SetCell(0, 1, "10");
    form->SetCell(0, 2, "9");
    form->SetCell(0, 3, "100");
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList ips;
    };
    // As text 9 would come after 100; as numbers the order is 9, 10, 100. The active column puts
    // the unchecked dock first, and the two checked ones keep the order of the sort before, so the
    // cases depend on their sequence. Aliases ignore case, giving a, b, C, while serials compare
    // as text: 1000, 20, 300.
    const Case cases[] = {
        {0, Qt::AscendingOrder, {"127.31.1.41", "127.31.1.42", "127.31.1.43"}},
        {0, Qt::DescendingOrder, {"127.31.1.43", "127.31.1.42", "127.31.1.41"}},
        {1, Qt::AscendingOrder, {"127.31.1.42", "127.31.1.43", "127.31.1.41"}},
        {7, Qt::AscendingOrder, {"127.31.1.43", "127.31.1.42", "127.31.1.41"}},
        {6, Qt::AscendingOrder, {"127.31.1.43", "127.31.1.41", "127.31.1.42"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        form->SortByColumn(c.column, c.order);
        EXPECT_EQ((QStringList{form->Cell(2, 1), form->Cell(2, 2), form->Cell(2, 3)}), c.ips);
        EXPECT_TRUE(form->AdvStringGrid1->horizontalHeader()->isSortIndicatorShown());
    }
    // A header click sorts too, and a second click turns the order round.
    form->AdvStringGrid1->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(form->Cell(2, 1), "127.31.1.41");
    form->AdvStringGrid1->horizontalHeader()->sectionClicked(2);
    EXPECT_EQ(form->Cell(2, 1), "127.31.1.43");
    // Cells are painted by row: odd rows light, even rows darker.
    EXPECT_EQ(form->AdvStringGrid1->item(0, 2)->background().color(), QColor(0xF3, 0xF3, 0xF3));
    EXPECT_EQ(form->AdvStringGrid1->item(1, 2)->background().color(), QColor(0xE5, 0xE5, 0xE5));
}

TEST_F(NetworkDockList, TheMainWindowCommandShowsTheListAfterTheGate)
{
    ASSERT_TRUE(Row("127.31.1.61", "Digi", "Live", true, "10061", "Bench"));
    TfrmMain main;
    // The flag lives outside this test, so it is set to false again right after the command and
    // does not carry over into later tests.
    SupressLoginFlag = true;
    QStringList seen;
    // The command returns only when the window has closed, so the look at the grid and the Cancel
    // are queued first. They run inside the window's event loop and leave the rows in seen.
    QTimer::singleShot(0, form.get(), [&] {
        seen = GridText(*form);
        form->btnCancelClick();
    });
    main.mnuNetworkDockSetup1Click();
    SupressLoginFlag = false;
    EXPECT_EQ(seen, QStringList{"1|1|127.31.1.61|Digi|Live|Solv|10061|Bench"});
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->result(), mrAbort);
}

// The server going away: loading says so in its two boxes; a failed save leaves table, grid and
// window as they were.
TEST(NetworkDockListServer, AHaltedServerFailsLoadAndSaveCleanly)
{
    VX_REQUIRE_TEST_DATABASE();
    // A server of its own, because halting a shared one would break the other tests.
    PrivateTestCluster cluster;
    ASSERT_TRUE(cluster.ok()) << cluster.error().toStdString();
    TestDatabase db(cluster.server(), cluster.mainTemplate(), cluster.userTemplate());
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_TRUE(db.exec(TestDatabase::Main,
                        "INSERT INTO networkdocks (dockip, docktype, dockmode, dockmodel, dockserial, active, dockalias) "
                        "VALUES ('127.31.1.51', 'Wiznet', 'Live', 'Solv', '10051', true, 'Kept')"));
    // Must come before the form's first load, so that the form works on the private server's
    // database.
    ScopedPageDatabase settings(db);
    QTemporaryDir folder;
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ScriptedDialogs dialogs;
    TNetworkDockForm form;
    EditScript edit;

    // The halt comes before the first show, so the load itself fails. The boxes are there as soon
    // as show returns, and no waiting is needed.
    ASSERT_TRUE(cluster.halt()) << cluster.error().toStdString();
    form.show();
    ASSERT_EQ(dialogs.messages().size(), 2u) << dialogs.texts().join('\n').toStdString();
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith("2a Exception class name = EDatabaseError\r\n2a Exception message = "))
        << dialogs.messages()[0].text.toStdString();
    EXPECT_TRUE(dialogs.messages()[1].text.startsWith("2b Exception class name = EDatabaseError\r\n2b Exception message = "))
        << dialogs.messages()[1].text.toStdString();
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    EXPECT_TRUE(form.ListIsEmpty());
    form.btnCancelClick();

    ASSERT_TRUE(cluster.resume()) << cluster.error().toStdString();
    dialogs.clear();
    form.show();
    ASSERT_TRUE(dialogs.texts().isEmpty()) << dialogs.texts().join('\n').toStdString();
    edit.OnShown = [](TNetworkDockEditForm &e) {
        e.edtIPAddress->setText("127.31.1.52");
        return int(mrOk);
    };
    form.btnAddClick();
    // Taken with the unsaved second dock in it, so the comparison after the failed save would show
    // a lost entry.
    const QStringList before = GridText(form);

    ASSERT_TRUE(cluster.halt()) << cluster.error().toStdString();
    form.btnSaveClick();
    ASSERT_EQ(dialogs.messages().size(), 1u) << dialogs.texts().join('\n').toStdString();
    EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    EXPECT_TRUE(dialogs.messages()[0].text.startsWith("The dock list could not be saved"));
    EXPECT_TRUE(form.isVisible()) << "the window stays open with the user's rows";
    EXPECT_EQ(GridText(form), before);

    ASSERT_TRUE(cluster.resume()) << cluster.error().toStdString();
    EXPECT_EQ(db.scalar(TestDatabase::Main, "SELECT string_agg(dockip || '|' || dockalias, ',') FROM networkdocks").toString(),
              "127.31.1.51|Kept");

    // A statement the server refuses part-way (a row without an address) rolls the whole save back.
    form.SetCell(2, 2, QString());
    // Adding a constraint also checks the rows already stored, and the one dock there has an
    // address. Row 2 of the grid was just blanked and breaks the rule when the save inserts it.
    ASSERT_TRUE(db.exec(TestDatabase::Main, "ALTER TABLE networkdocks ADD CHECK (dockip <> '')"));
    dialogs.clear();
    form.btnSaveClick();
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(db.scalar(TestDatabase::Main, "SELECT string_agg(dockip || '|' || dockalias, ',') FROM networkdocks").toString(),
              "127.31.1.51|Kept");
    // With the address put back the save goes through from the same open window, so a refused save
    // does not block a later one.
    form.SetCell(2, 2, "127.31.1.52");
    dialogs.clear();
    form.btnSaveClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(db.scalar(TestDatabase::Main,
                        "SELECT string_agg(dockip || '|' || dockalias, ',' ORDER BY ctid) FROM networkdocks")
                  .toString(),
              "127.31.1.51|Kept,127.31.1.52| ");
}

} // namespace
