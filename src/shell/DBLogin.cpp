/*
 * Checks a typed user ID and password and leaves the verdict in LoginResult and UserLevel. The OK
 * handler tries the configured service pair first, which needs no database, and then looks for a
 * matching row in table Users. Typed and pasted characters pass KeyAccepted() through validators
 * before they stay in the edits. The buttons end the dialog through done(), which clears both
 * edits, so a handler must copy their text before calling it. Each showing starts as cancelled, so
 * closing the window without OK leaves that verdict.
 */
#include "DBLogin.h"

#include "Dialogs.h"
#include "Global.h"
#include "KeyFilterValidator.h"
#include "Main.h"
#include "PageConnection.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

#include <nettle/memops.h>
#include <nettle/pbkdf2.h>

bool TServiceLogin::Parse(const QString &Text, TServiceLogin &Pair)
{
    // Exactly four parts are needed, so a colon inside one of them makes the text malformed.
    const QStringList parts = Text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    // Pair is filled before the checks, so its contents count only when the result is true. The ID
    // is upper-cased because Matches() compares it with an upper-cased entry.
    Pair.UserID = parts[0].trimmed().toUpper();
    Pair.Iterations = parts[1].toInt(&ok);
    Pair.Salt = QByteArray::fromHex(parts[2].toLatin1());
    Pair.Hash = QByteArray::fromHex(parts[3].toLatin1());
    return ok && Pair.Iterations > 0 && !Pair.UserID.isEmpty() && !Pair.Salt.isEmpty() && Pair.Hash.size() >= 16;
}

bool TServiceLogin::Configured(TServiceLogin &Pair)
{
    QString text = qEnvironmentVariable(Variable);
    // The registry is asked only when the variable is empty: a malformed variable does not fall
    // back to it but leaves no service login.
    if (text.isEmpty())
        ReadRegistryString(RegistryKeys::Program(), ValueName(), text);
    return !text.isEmpty() && Parse(text, Pair);
}

QByteArray TServiceLogin::Derive(const QString &Password, const QByteArray &Salt, int Iterations)
{
    const QByteArray key = Password.toUtf8();
    // The length is fixed at 32 bytes, the size of one SHA-256 digest.
    QByteArray out(32, '\0');
    pbkdf2_hmac_sha256(key.size(), reinterpret_cast<const uint8_t *>(key.constData()), Iterations, Salt.size(),
                       reinterpret_cast<const uint8_t *>(Salt.constData()), out.size(),
                       reinterpret_cast<uint8_t *>(out.data()));
    return out;
}

bool TServiceLogin::Matches(const QString &UserIDTyped, const QString &Password) const
{
    // The typed password gets the same trimming and upper-casing as the one behind the stored
    // hash, so its case and outer blanks do not matter. The derivation runs before the ID is
    // compared, so a wrong ID costs the same work as a wrong password.
    const QByteArray derived = Derive(Password.trimmed().toUpper(), Salt, Iterations);
    // The comparison below reads the same number of bytes from both sides. Parse() accepts hashes
    // from 16 bytes up, but only one of 32 can match here.
    if (derived.size() != Hash.size())
        return false;
    const bool same = memeql_sec(derived.constData(), Hash.constData(), derived.size()) != 0;
    return same && UserIDTyped.trimmed().toUpper() == UserID;
}

TfrmDBLogin::TfrmDBLogin(QWidget *Owner) : QDialog(Owner)
{
    setObjectName(QStringLiteral("frmDBLogin"));
    setWindowTitle(QStringLiteral("Security Login"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    auto *grid = new QGridLayout(this);
    edtUserID = new QLineEdit(this);
    edtUserID->setObjectName(QStringLiteral("edtUserID"));
    edtPW = new QLineEdit(this);
    edtPW->setObjectName(QStringLiteral("edtPW"));
    edtPW->setEchoMode(QLineEdit::Password);
    edtUserID->setValidator(new TKeyFilterValidator(edtUserID, [this](QChar &k) { edtUserIDKeyPress(k); }));
    edtPW->setValidator(new TKeyFilterValidator(edtPW, [this](QChar &k) { edtPWKeyPress(k); }));
    grid->addWidget(new QLabel(QStringLiteral("User ID:"), this), 0, 0);
    grid->addWidget(edtUserID, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password:"), this), 1, 0);
    grid->addWidget(edtPW, 1, 1);
    auto *buttons = new QHBoxLayout;
    cb_OK = new QPushButton(QStringLiteral("&OK"), this);
    cb_OK->setObjectName(QStringLiteral("cb_OK"));
    cb_OK->setDefault(true);
    cb_Cancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cb_Cancel->setObjectName(QStringLiteral("cb_Cancel"));
    buttons->addStretch();
    buttons->addWidget(cb_OK);
    buttons->addWidget(cb_Cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    connect(cb_OK, &QPushButton::clicked, this, [this] { cb_OKClick(); });
    connect(cb_Cancel, &QPushButton::clicked, this, [this] { cb_CancelClick(); });
    FormCreate();
}

TfrmDBLogin::~TfrmDBLogin()
{
    // The edits may still judge text while the base dialog goes; their filters call into this one.
    edtUserID->setValidator(nullptr);
    edtPW->setValidator(nullptr);
}

void TfrmDBLogin::FormCreate()
{
    LoginResult = LOGIN_CANCELLED;
    edtUserID->clear();
    edtPW->clear();
}

void TfrmDBLogin::FormClose()
{
    edtUserID->clear();
    edtUserID->setFocus();
    edtPW->clear();
}

bool TfrmDBLogin::KeyAccepted(QChar Key)
{
    // Character codes: the ranges cover letters, digits and part of the punctuation. A blank (32),
    // an asterisk (42) and a comma (44) are refused; a hyphen (45) and an at sign (64) pass.
    const ushort c = Key.unicode();
    return c == 8 || c == 13 || c == 20 || (c >= 35 && c <= 38) || c == 40 || c == 41 || c == 43 ||
           (c >= 45 && c <= 62) || (c >= 64 && c <= 95) || (c >= 97 && c <= 122);
}

void TfrmDBLogin::edtUserIDKeyPress(QChar &Key)
{
    if (!KeyAccepted(Key)) {
        Key = QChar();
        QApplication::beep();
    }
}

void TfrmDBLogin::edtPWKeyPress(QChar &Key) { edtUserIDKeyPress(Key); }

void TfrmDBLogin::cb_OKClick()
{
    // Both values start over and stay cancelled and UL_USER when no database is available or the
    // connection fails.
    LoginResult = LOGIN_CANCELLED;
    UserLevel = UL_USER;
    const QString userID = edtUserID->text();
    const QString password = edtPW->text();
    TServiceLogin service;
    if (TServiceLogin::Configured(service) && service.Matches(userID, password)) {
        LoginResult = LOGIN_OK;
        UserLevel = UL_SERVICE;
        done(QDialog::Accepted);
        return;
    }
    if (DatabaseAvailable) {
        TPageConnection connection(TPageDbParams::Main());
        if (connection.Connect()) {
            // The query goes before the connection is closed.
            QSqlQuery query(connection.Database());
            query.prepare(QStringLiteral("SELECT Technician, Administrative FROM Users WHERE User_ID = ? AND Password = ?"));
            query.addBindValue(userID.trimmed());
            query.addBindValue(password.trimmed());
            if (!query.exec()) {
                // The driver's error text can quote the bound values, the password among them: the
                // message names only the table, and the login counts as cancelled.
                Dialogs::error(UsersErrorMessage());
            } else if (!query.next()) {
                LoginResult = LOGIN_INVALID;
            } else {
                LoginResult = LOGIN_OK;
                UserLevel = UL_USER;
                // Administrative is tested last and wins: a user with both flags set becomes
                // UL_ADMINISTRATIVE.
                if (query.value(0).toBool())
                    UserLevel = UL_TECHNICIAN;
                if (query.value(1).toBool())
                    UserLevel = UL_ADMINISTRATIVE;
            }
            query.finish();
        }
        connection.Disconnect();
    }
    // Accepted is returned even for an invalid or cancelled verdict; a caller has to read
    // LoginResult, not the dialog code.
    done(QDialog::Accepted);
}

QString TfrmDBLogin::UsersErrorMessage()
{
    return QStringLiteral("The list of users (table Users) could not be read. The login is cancelled.");
}

void TfrmDBLogin::cb_CancelClick()
{
    LoginResult = LOGIN_CANCELLED;
    done(QDialog::Rejected);
}

int TfrmDBLogin::ShowModal()
{
    LoginResult = LOGIN_CANCELLED;
    return exec();
}

void TfrmDBLogin::showEvent(QShowEvent *event)
{
    // Repeats the reset of ShowModal() for a dialog shown by another call, such as show().
    LoginResult = LOGIN_CANCELLED;
    QDialog::showEvent(event);
}

void TfrmDBLogin::done(int r)
{
    FormClose();
    QDialog::done(r);
}
