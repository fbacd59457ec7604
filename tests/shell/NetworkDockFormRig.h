#pragma once

// What the network dock list tests share: a stand-in for the edit dialog with the control names
// the list fills and reads, and the grid read back as rows.
#include "ModalResult.h"
#include "frmNetworkDock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <functional>

// The edit dialog as the list uses it: the test sees the fields as the list prepared them, changes
// them and closes the dialog with the result it chose.
class TestEditForm : public QDialog {
public:
    struct Fields {
        bool Active = false;
        QString Ip, Type, Mode, Model, Serial, Alias;
        bool Enhanced = false;
    };

    TestEditForm()
    {
        setObjectName(QStringLiteral("TestEditForm"));
        auto *layout = new QVBoxLayout(this);
        chkActive = add<QCheckBox>("chkActive", layout);
        edtIPAddress = add<QLineEdit>("edtIPAddress", layout);
        chkEnhancedDock = add<QCheckBox>("chkEnhancedDock", layout);
        cboType = add<QComboBox>("cboType", layout);
        cboType->addItems({QStringLiteral("Digi"), QStringLiteral("Wiznet")});
        cboMode = add<QComboBox>("cboMode", layout);
        cboMode->addItems({QStringLiteral("Live"), QStringLiteral("Listening")});
        cboModel = add<QComboBox>("cboModel", layout);
        cboModel->addItems({QStringLiteral("Solv"), QStringLiteral("Tesra"), QStringLiteral("Qel6")});
        edtSerial = add<QLineEdit>("edtSerial", layout);
        edtAlias = add<QLineEdit>("edtAlias", layout);
        // The module type follows the check box, as in the program's dialog.
        connect(chkEnhancedDock, &QCheckBox::toggled, this,
                [this](bool on) { cboType->setCurrentText(on ? QStringLiteral("Digi") : QStringLiteral("Wiznet")); });
    }

    // Applied when the dialog shows; its result closes it.
    std::function<int(TestEditForm &)> OnShown = [](TestEditForm &) { return int(mrOk); };
    Fields Prepared;
    int Shown = 0;

    Fields Current() const
    {
        return Fields{chkActive->isChecked(), edtIPAddress->text(), cboType->currentText(), cboMode->currentText(),
                      cboModel->currentText(), edtSerial->text(),   edtAlias->text(),      chkEnhancedDock->isChecked()};
    }

    int exec() override
    {
        ++Shown;
        Prepared = Current();
        QTimer::singleShot(0, this, [this] { done(OnShown(*this)); });
        return QDialog::exec();
    }

    QCheckBox *chkActive;
    QLineEdit *edtIPAddress;
    QCheckBox *chkEnhancedDock;
    QComboBox *cboType;
    QComboBox *cboMode;
    QComboBox *cboModel;
    QLineEdit *edtSerial;
    QLineEdit *edtAlias;

private:
    template <class W>
    W *add(const char *name, QVBoxLayout *layout)
    {
        auto *w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        layout->addWidget(w);
        return w;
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
