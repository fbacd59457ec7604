/*
 * Turns stored Base64 text back into clear text in three steps: decode the bytes, hash the pass
 * phrase with SHA-1, and run RC4 over the bytes with that digest as key. DecryptStored is the
 * entry that fetches the phrase itself, from the environment or else the registry, and then calls
 * Decrypt. Failures are shown in a dialog as well as returned.
 */
#include "VelCryptor.h"

#include "Dialogs.h"
#include "Global.h"

#include <QStringDecoder>
#include <nettle/arcfour.h>
#include <nettle/base64.h>
#include <nettle/sha1.h>
#include <string.h>
#include <vector>

namespace {
void burn(void *p, size_t n)
{
    // Unlike a plain memset, this call is not optimized away when the buffer is not read again.
    explicit_bzero(p, n);
}

bool decodeBase64(const QByteArray &text, std::vector<uint8_t> &out)
{
    base64_decode_ctx ctx;
    base64_decode_init(&ctx);
    // The macro gives an upper bound, and length returns the bytes really written: for "QUJD" the
    // buffer is 3 + 1 bytes and the result 3.
    out.resize(BASE64_DECODE_LENGTH(size_t(text.size())) + 1);
    size_t length = out.size();
    // The final call fails when the text stops in the middle of a Base64 group; the part already
    // decoded is then wiped.
    if (!base64_decode_update(&ctx, &length, out.data(), size_t(text.size()), text.constData())
        || !base64_decode_final(&ctx)) {
        burn(out.data(), out.size());
        return false;
    }
    out.resize(length);
    return true;
}
} // namespace

QString TVelCryptor::Decrypt(const QString &Data, const QString &Key, bool *ok)
{
    if (ok)
        *ok = false;
    std::vector<uint8_t> bytes;
    if (Data.isEmpty() || Key.isEmpty() || !decodeBase64(Data.trimmed().toLatin1(), bytes) || bytes.empty()) {
        Dialogs::error(QStringLiteral("Invalid data for Decryption!"));
        return QString();
    }

    QByteArray phrase = Key.toUtf8();
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_ctx sha;
    sha1_init(&sha);
    sha1_update(&sha, size_t(phrase.size()), reinterpret_cast<const uint8_t *>(phrase.constData()));
    sha1_digest(&sha, sizeof digest, digest);

    arcfour_ctx rc4;
    arcfour_set_key(&rc4, sizeof digest, digest);
    // RC4 XORs a key stream onto the data, so the same call enciphers and deciphers, and it can
    // work in place. Nothing here detects a wrong key: *ok only tells that the data could be
    // decoded.
    arcfour_crypt(&rc4, bytes.size(), bytes.data(), bytes.data());

    QByteArray plain(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(plain);
    if (utf8.hasError())
        text = QString::fromLatin1(plain);

    // Nothing of the key or the clear text stays behind in memory we free.
    burn(&rc4, sizeof rc4);
    burn(&sha, sizeof sha);
    burn(digest, sizeof digest);
    burn(bytes.data(), bytes.size());
    burn(phrase.data(), size_t(phrase.size()));
    burn(plain.data(), size_t(plain.size()));
    if (ok)
        *ok = true;
    return text;
}

QString TVelCryptor::ConfiguredPassPhrase()
{
    const QString env = qEnvironmentVariable(PassPhraseVariable);
    // An empty variable counts as unset, and the registry is asked instead.
    if (!env.isEmpty())
        return env;
    QString phrase;
    ReadRegistryString(PassPhraseKey(), PassPhraseValue(), phrase);
    return phrase;
}

QString TVelCryptor::MissingPassPhraseMessage()
{
    return QStringLiteral("Stored passwords cannot be deciphered: no pass phrase is configured.\r\n"
                          "Set the environment variable %1 or the registry value \"%2\" under HKEY_LOCAL_MACHINE\\%3.")
        .arg(QString::fromLatin1(PassPhraseVariable), PassPhraseValue(), PassPhraseKey());
}

bool TVelCryptor::DecryptStored(const QString &Data, QString &Text)
{
    Text.clear();
    const QString phrase = ConfiguredPassPhrase();
    if (phrase.isEmpty()) {
        Dialogs::error(MissingPassPhraseMessage());
        return false;
    }
    bool ok = false;
    // Decrypt shows its own message and returns an empty string on failure, so Text is empty
    // whenever false is returned.
    Text = Decrypt(Data, phrase, &ok);
    return ok;
}
