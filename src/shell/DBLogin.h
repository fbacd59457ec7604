#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

// The service login pair, a setting with no built-in value: the environment variable
// VANTRELIX_SERVICE_LOGIN, else the registry value "ServiceLogin" under the program key, holding
// "USERID:iterations:salt-hex:hash-hex", the hash being PBKDF2-HMAC-SHA256 of the upper-cased,
// trimmed password. Without it there is no service login.
struct TServiceLogin {
    QString UserID;
    int Iterations = 0;
    QByteArray Salt;
    QByteArray Hash;

    static constexpr const char *Variable = "VANTRELIX_SERVICE_LOGIN";
    static QString ValueName() { return QStringLiteral("ServiceLogin"); }
    // False when nothing is configured or the text is malformed.
    static bool Configured(TServiceLogin &Pair);
    static bool Parse(const QString &Text, TServiceLogin &Pair);
    static QByteArray Derive(const QString &Password, const QByteArray &Salt, int Iterations);
    // The user ID and password as typed; compares the derived hash in constant time.
    bool Matches(const QString &UserID, const QString &Password) const;
};

// "Security Login": checks a user ID and password against the service pair or table Users and
// leaves the verdict in LoginResult and UserLevel.
class TfrmDBLogin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBLogin(QWidget *Owner = nullptr);
    ~TfrmDBLogin() override;

    QLineEdit *edtUserID;
    QLineEdit *edtPW;
    QPushButton *cb_OK;
    QPushButton *cb_Cancel;

    void FormCreate();
    void FormClose();
    void cb_OKClick();
    void cb_CancelClick();
    // Key filters: a refused key is cleared (Key becomes 0) and the system beep sounds. They also
    // judge every character of pasted text.
    void edtUserIDKeyPress(QChar &Key);
    void edtPWKeyPress(QChar &Key);
    static bool KeyAccepted(QChar Key);
    static QString UsersErrorMessage();

    // Shows the dialog modally, each showing starting from a cancelled verdict.
    int ShowModal();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int r) override;
};
