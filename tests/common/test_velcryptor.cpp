/*
 * Checks that TVelCryptor deciphers Base64 text enciphered with RC4 under the SHA-1 hash of a pass
 * phrase. The encipher helper builds the inputs, so a round trip compares two separate
 * implementations, and one fixed vector guards against both sharing a mistake. Scripted dialogs
 * record the messages, which lets the tests tell a silent success from a reported failure. The
 * stored password test builds up its configuration block by block, so its blocks must keep their
 * order.
 */
#include "Dialogs.h"
#include "Global.h"
#include "TestSupport.h"
#include "VelCryptor.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The database programs' side, written independently of the code under test: Qt's SHA-1 and
// Base64 and a plain RC4.
QString encipher(const QString &text, const QString &phrase)
{
    // The hash is 20 bytes long whatever the phrase, so the modulo in the key schedule never
    // divides by zero.
    const QByteArray key = QCryptographicHash::hash(phrase.toUtf8(), QCryptographicHash::Sha1);
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    QByteArray data = text.toUtf8();
    // Both indices restart at 0 while the permuted table carries over from the key schedule; the
    // first byte already uses i = 1.
    for (int n = 0, i = 0, j = 0; n < data.size(); ++n) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[n] = static_cast<char>(data[n] ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return QString::fromLatin1(data.toBase64());
}

const QString kPhrase = QStringLiteral("TESTPHRAS01");    // made up for these tests

TEST(VelCryptor, DecipheresWhatTheDatabaseProgramsEnciphered)
{
    ScriptedDialogs dialogs;
    TVelCryptor c;
    // A vector made outside Qt and nettle pins the key derivation and the cipher.
    EXPECT_EQ(c.Decrypt(QStringLiteral("Dni+k3Cu3Ieb6OAn4srt"), kPhrase), QStringLiteral("dbadmin-Secret7"));

    // The umlauts take two UTF-8 bytes each, so 8 characters become 10 bytes; the 300 characters
    // carry the index i past 255, where it wraps to 0.
    const QString texts[] = {QStringLiteral("x"), QStringLiteral("Pa$$ w0rd!"), QStringLiteral("P\u00e4ssw\u00f6rd"),
                             QString(300, QLatin1Char('k'))};
    for (const QString &t : texts) {
        bool ok = false;
        EXPECT_EQ(c.Decrypt(encipher(t, kPhrase), kPhrase, &ok), t);
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(VelCryptor, WrongPhraseGivesOtherTextWithoutError)
{
    ScriptedDialogs dialogs;
    TVelCryptor c;
    bool ok = false;
    // RC4 has no integrity check, so a wrong phrase yields other bytes and ok stays true.
    const QString out = c.Decrypt(encipher(QStringLiteral("dbadmin-Secret7"), kPhrase), QStringLiteral("WRONGPHRA99"), &ok);
    EXPECT_TRUE(ok);
    EXPECT_NE(out, QStringLiteral("dbadmin-Secret7"));
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(VelCryptor, InvalidInputGivesTheMessageAndAnEmptyResult)
{
    const struct {
        const char *name;
        QString data;
        QString key;
    } cases[] = {
        {"empty data", QString(), kPhrase},
        {"empty phrase", QStringLiteral("Dni+k3Cu3Ieb6OAn4srt"), QString()},
        {"not Base64", QStringLiteral("Dnw*r8Mg!!"), kPhrase},
        {"cut Base64", QStringLiteral("Dnw+r"), kPhrase},
    };
    for (const auto &tc : cases) {
        ScriptedDialogs dialogs;
        TVelCryptor c;
        // Starts true so that the check below proves Decrypt cleared it.
        bool ok = true;
        EXPECT_EQ(c.Decrypt(tc.data, tc.key, &ok), QString()) << tc.name;
        EXPECT_FALSE(ok) << tc.name;
        // Stops here on a wrong count, because the next lines index the first message.
        ASSERT_EQ(dialogs.messages().size(), 1u) << tc.name;
        EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("Invalid data for Decryption!"));
        EXPECT_EQ(dialogs.messages()[0].kind, DialogKind::Error);
    }
}

TEST(VelCryptor, StoredPasswordsNeedAConfiguredPhrase)
{
    QTemporaryDir dir;
    ScopedEnv registry("VANTRELIX_REGISTRY", dir.filePath(QStringLiteral("registry.ini")).toUtf8());
    ScopedEnv noPhrase(TVelCryptor::PassPhraseVariable, QByteArray());
    const QString stored = encipher(QStringLiteral("dbadmin-Secret7"), kPhrase);
    TVelCryptor c;
    {
        ScriptedDialogs dialogs;
        // Old content shows that a failed call empties the text.
        QString text = QStringLiteral("old");
        EXPECT_FALSE(c.DecryptStored(stored, text));
        EXPECT_EQ(text, QString());
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(dialogs.saw(QStringLiteral("no pass phrase is configured")));
        EXPECT_TRUE(dialogs.saw(QStringLiteral("VANTRELIX_PASSPHRASE")));
    }
    {
        ScriptedDialogs dialogs;
        // The same cryptor succeeds now, so the phrase is looked up after construction.
        ASSERT_TRUE(WriteRegistryString(TVelCryptor::PassPhraseKey(), TVelCryptor::PassPhraseValue(), kPhrase));
        QString text;
        EXPECT_TRUE(c.DecryptStored(stored, text));
        EXPECT_EQ(text, QStringLiteral("dbadmin-Secret7"));
    }
    {
        // The environment wins over the registry.
        ScriptedDialogs dialogs;
        // The registry still holds kPhrase from the block above, which makes this a real conflict.
        ScopedEnv phrase(TVelCryptor::PassPhraseVariable, "OTHERPHRA02");
        QString text;
        EXPECT_TRUE(c.DecryptStored(encipher(QStringLiteral("abc"), QStringLiteral("OTHERPHRA02")), text));
        EXPECT_EQ(text, QStringLiteral("abc"));
    }
}

} // namespace
