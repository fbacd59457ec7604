/*
 * Lets the user pick a QC template and whether instrument serial numbers are always asked for.
 * Showing the dialog resets the choice in GlobalVars->Options and fills the table from the
 * database. The check box writes its option at once, the template is written on OK, and the caller
 * reads both from the options after the dialog has closed.
 */
#include "TempSel.h"

#include "Dialogs.h"
#include "Global.h"
#include "GlobalOptions.h"
#include "PageConnection.h"
#include "PageQuery.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor; null means that there is no dialog, so
// users test it first.
TfrmTempSel *frmTempSel = nullptr;

TfrmTempSel::TfrmTempSel(QWidget *Owner) : QDialog(Owner, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmTempSel"));
    setWindowTitle(QStringLiteral("Select QC Template"));
    resize(403, 461);

    auto *layout = new QVBoxLayout(this);
    dbgTemplates = new QTableWidget(0, 2, this);
    dbgTemplates->setObjectName(QStringLiteral("dbgTemplates"));
    dbgTemplates->setHorizontalHeaderLabels({QStringLiteral("ID"), QStringLiteral("Template Name")});
    dbgTemplates->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgTemplates->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgTemplates->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgTemplates->verticalHeader()->hide();
    // Hidden but still filled: cbOKClick reads the template id back from this column.
    dbgTemplates->setColumnHidden(0, true); // the ID column is designed 0 wide
    dbgTemplates->setColumnWidth(1, 285);
    QFont bold = dbgTemplates->font();
    bold.setBold(true);
    dbgTemplates->setFont(bold);
    layout->addWidget(dbgTemplates);

    chkUpdSerNum = new QCheckBox(QStringLiteral("Always Enter Instrument Serial Number"), this);
    chkUpdSerNum->setObjectName(QStringLiteral("chkUpdSerNum"));
    layout->addWidget(chkUpdSerNum);
    cbOK = new QPushButton(QStringLiteral("OK"), this);
    cbOK->setObjectName(QStringLiteral("cbOK"));
    layout->addWidget(cbOK, 0, Qt::AlignRight);

    connect(chkUpdSerNum, &QCheckBox::toggled, this, [this] { chkUpdSerNumClick(); });
    connect(cbOK, &QPushButton::clicked, this, [this] { cbOKClick(); });
    frmTempSel = this;
}

void TfrmTempSel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Running FormShow for them would discard the user's selection.
    if (!event->spontaneous())
        FormShow();
}

void TfrmTempSel::closeEvent(QCloseEvent *event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void TfrmTempSel::FormShow()
{
    if (GlobalVars) {
        // These defaults remain in force when the dialog is closed without OK.
        GlobalVars->Options.TemplateId = 0;
        GlobalVars->Options.TemplateName = QStringLiteral("Generic(No Change)");
    }
    chkUpdSerNum->setChecked(false);
    // Called directly because setChecked emits toggled only on a change; with the box already
    // clear, the option would otherwise keep its old value.
    chkUpdSerNumClick();
    GetTemplates(true);
}

// Reloads the table and selects a row. False means that the database could not be read; an empty
// template list still gives true, after a message.
bool TfrmTempSel::GetTemplates(bool ShowErrors)
{
    // Emptied first, so that showing the dialog again does not add the templates twice.
    dbgTemplates->setRowCount(0);
    TPageConnection connection(TPageDbParams::Main());
    TPageQuery query(&connection);
    bool ok = connection.Connect();
    if (ok) {
        query.SetSQL(QStringLiteral("SELECT templateid,templatename FROM templates WHERE apply_sm=true or "
                                    "apply_sv=true ORDER BY templatename"));
        ok = query.Open();
    }
    if (!ok) {
        if (ShowErrors)
            Dialogs::warning(QStringLiteral("The connection to database server or the VX database has failed.  The "
                                            "program cannot start until it is resolved.  Do you want to try to "
                                            "resolve the problem?"));
        return false;
    }
    const int wanted = CurrentOptions().TemplateId;
    // Row 0 stays selected unless the options name a template that is in the list; an id of 0
    // stands for no earlier choice.
    int current = 0;
    for (query.First(); !query.Eof(); query.Next()) {
        const int row = dbgTemplates->rowCount();
        dbgTemplates->insertRow(row);
        const int id = query.FieldByName(QStringLiteral("templateid")).toInt();
        dbgTemplates->setItem(row, 0, new QTableWidgetItem(QString::number(id)));
        dbgTemplates->setItem(row, 1, new QTableWidgetItem(query.FieldByName(QStringLiteral("templatename")).toString()));
        if (wanted != 0 && id == wanted)
            current = row;
    }
    query.Close();
    connection.Disconnect();
    if (dbgTemplates->rowCount() > 0)
        dbgTemplates->selectRow(current);
    else
        Dialogs::information(QStringLiteral("No templates in database.  Please use Database to create a template"));
    return true;
}

void TfrmTempSel::chkUpdSerNumClick()
{
    if (GlobalVars)
        GlobalVars->Options.SerialNumberUpdateMode = chkUpdSerNum->isChecked();
}

// Without a selected row, as with an empty table, the defaults from FormShow stay and the dialog
// closes all the same. close() makes exec() return Rejected even here, so the result code cannot
// tell OK from cancelling.
void TfrmTempSel::cbOKClick()
{
    const int row = dbgTemplates->currentRow();
    if (row >= 0 && GlobalVars) {
        GlobalVars->Options.TemplateId = dbgTemplates->item(row, 0)->text().toInt();
        GlobalVars->Options.TemplateName = dbgTemplates->item(row, 1)->text();
    }
    close();
}

void TfrmTempSel::FormClose()
{
    // The query and the connection of the dialog live only inside GetTemplates.
}

TfrmTempSel::~TfrmTempSel()
{
    // If a later dialog has taken over the pointer, it must not be cleared by the end of this one.
    if (frmTempSel == this)
        frmTempSel = nullptr;
}
