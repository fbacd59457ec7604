#pragma once

// What the network dock list tests share: the edit dialog answered by the test, and the grid read
// back as rows.
#include "ModalResult.h"
#include "frmNetworkDock.h"
#include "frmNetworkDockEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

// Answers the program's edit dialog whenever the list shows it: the test sees the fields as the
// list prepared them, changes them and closes the dialog with the result it chose (mrOk through Save).
class EditScript : public QObject {
public:
    struct Fields {
        bool Active = false;
        QString Ip, Type, Mode, Model, Serial, Alias;
        bool Enhanced = false;
    };

    EditScript() { Form.installEventFilter(this); }

    std::function<int(TNetworkDockEditForm &)> OnShown = [](TNetworkDockEditForm &) { return int(mrOk); };
    Fields Prepared;
    int Shown = 0;

    // "Active|IP|Type|Enhanced|Mode|Model|Serial|Alias" as the list prepared them (flags 1 or 0).
    QString PreparedText() const
    {
        const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
        return QStringList{flag(Prepared.Active), Prepared.Ip,    Prepared.Type,   flag(Prepared.Enhanced),
                           Prepared.Mode,         Prepared.Model, Prepared.Serial, Prepared.Alias}
            .join(QLatin1Char('|'));
    }
    TNetworkDockEditForm Form;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &Form && event->type() == QEvent::Show) {
            ++Shown;
            Prepared = Fields{Form.chkActive->isChecked(), Form.edtIPAddress->text(), Form.cboType->currentText(),
                              Form.cboMode->currentText(),  Form.cboModel->currentText(), Form.edtSerial->text(),
                              Form.edtAlias->text(),        Form.chkEnhancedDock->isChecked()};
            QTimer::singleShot(0, &Form, [this] {
                const int result = OnShown(Form);
                if (result == mrOk)
                    Form.btnSave->click();
                else
                    Form.done(result);
            });
        }
        return QObject::eventFilter(watched, event);
    }
};

// A grid row as one text: "Num|Active|IP|Type|Mode|Model|Serial|Alias" (Active 1, 0 or - without a box).
inline QString RowText(const TNetworkDockForm &form, int row)
{
    const TNetworkDockRow r = form.GridRow(row);
    const QString active = form.RowHasCheckBox(row) ? (r.Active ? QStringLiteral("1") : QStringLiteral("0"))
                                                    : QStringLiteral("-");
    return QStringList{r.Num, active, r.DockIp, r.DockType, r.DockMode, r.DockModel, r.DockSerial, r.DockAlias}.join(
        QLatin1Char('|'));
}

inline QStringList GridText(const TNetworkDockForm &form)
{
    QStringList rows;
    for (int row = 1; row < form.GridRowCount(); ++row)
        rows.append(RowText(form, row));
    return rows;
}
