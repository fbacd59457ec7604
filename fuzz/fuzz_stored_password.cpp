// Stored passwords as the database and the registry hold them: any text, deciphered with any pass
// phrase. Nothing may be read outside the text, and a failure is an empty result, never a crash.
#include "FuzzFile.h"
#include "VelCryptor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A message for empty input is a line on standard error, not a window.
    qputenv("VANTRELIX_DIALOGS", "auto");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte splits the input into the pass phrase and the stored text.
    const size_t keyLength = std::min<size_t>(data[0] % 24, size - 1);
    const QString key = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(keyLength));
    const QString stored = QString::fromLatin1(reinterpret_cast<const char *>(data + 1 + keyLength),
                                               qsizetype(size - 1 - keyLength));
    TVelCryptor cryptor;
    bool ok = true;
    const QString text = cryptor.Decrypt(stored, key, &ok);
    if (!ok)
        FuzzCheck(text.isEmpty());
    return 0;
}
