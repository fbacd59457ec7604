/*
 * Recognises, unwraps and prints the frames exchanged with docks. A frame is a type byte of 3 or
 * 4, two length bytes, the payload and the text "Send". Filler has to be removed before the frame
 * tests are applied, since they look at fixed positions.
 */
#include "VXDockCommon.h"

#include <algorithm>

void RemoveFrontPadding(QByteArray &S)
{
    int n = 0;
    // The count runs to seven so that a run longer than six can be told apart and left alone.
    while (n < S.size() && n < 7 && quint8(S[n]) == 0xAA)
        ++n;
    if (n >= 1 && n <= 6 && n < S.size() && (S[n] == 3 || S[n] == 4))
        S.remove(0, n);
}

void StripFrameEnvelope(QByteArray &S)
{
    if (!EndsWithSend(S))
        return;
    // The tail goes first, so at most three bytes of what remains are removed and a frame without
    // payload becomes empty.
    S.chop(4);
    S.remove(0, std::min<qsizetype>(3, S.size()));
}

bool IsDigiFrame(const QByteArray &S)
{
    return !S.isEmpty() && (S[0] == 3 || S[0] == 4);
}

bool EndsWithSend(const QByteArray &S)
{
    return S.size() >= 4 && S.endsWith("Send");
}

bool IsCompleteDigiFrame(const QByteArray &S)
{
    if (S.size() < 3)
        return false;
    const int length = quint8(S[1]) | (quint8(S[2]) << 8);
    // Seven is one type byte, two length bytes and four for "Send": a 5-byte payload makes a
    // 12-byte frame.
    return length + 7 == S.size();
}

QString BytesToDecimalText(const QByteArray &S)
{
    QString text;
    text.reserve(S.size() * 4);
    for (char c : S)
{
        text += QLatin1Char('(');
        text += QString::number(quint8(c));
        text += QLatin1Char(')');
    }
    return text;
}

QString BytesToCharText(const QByteArray &S)
{
    QString text;
    for (char c : S) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (alnum)
{
            text += QLatin1Char('[');
            text += QLatin1Char(c);
            text += QLatin1Char(']');
        }
    }
    return text;
}

int LastPos(const QByteArray &SubStr, const QByteArray &S)
{
    if (SubStr.isEmpty())
        return 0;
    return int(S.lastIndexOf(SubStr)) + 1;
}

void ReverseBytes(void *Buffer, int Count)
{
    if (!Buffer || Count <= 1)
        return;
    auto *p = static_cast<unsigned char *>(Buffer);
    std::reverse(p, p + Count);
}

QString BoolToText(bool Value)
{
    return Value ? QStringLiteral("True") : QStringLiteral("False");
}
