#pragma once

#include <QObject>
#include <QString>

// Deciphers the passwords that the database programs store: Base64 text of RC4-enciphered bytes,
// keyed with the SHA-1 digest of a pass phrase. The phrase is a setting with no built-in value:
// the environment variable VANTRELIX_PASSPHRASE, else the registry value "PassPhrase" under
// HKEY_LOCAL_MACHINE\Software\Velmarquis\Vantrelix.
class TVelCryptor : public QObject {
public:
    explicit TVelCryptor(QObject *owner = nullptr) : QObject(owner) {}

    // Empty Data or Key, or Data that is not Base64: "Invalid data for Decryption!", an empty result
    // and *ok false. A wrong Key gives whatever the cipher yields.
    QString Decrypt(const QString &Data, const QString &Key, bool *ok = nullptr);

    // Deciphers with the configured phrase. Without one: the missing-phrase message, Text emptied,
    // false; also false when the data cannot be deciphered.
    bool DecryptStored(const QString &Data, QString &Text);

    static QString ConfiguredPassPhrase();
    static QString MissingPassPhraseMessage();

    static constexpr const char *PassPhraseVariable = "VANTRELIX_PASSPHRASE";
    static QString PassPhraseKey() { return QStringLiteral("Software\\Velmarquis\\Vantrelix"); }
    static QString PassPhraseValue() { return QStringLiteral("PassPhrase"); }
};
