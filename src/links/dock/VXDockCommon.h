#pragma once

#include <QByteArray>
#include <QString>

// Frame and text routines for dock traffic, shared by the dock links, the dock probe and the
// network dock list.

// Removes one to six 0xAA filler bytes in front of a DIGI frame (a type byte 3 or 4 must follow).
void RemoveFrontPadding(QByteArray &S);
// Removes the "Send" tail and then the type and length bytes of a DIGI frame.
void StripFrameEnvelope(QByteArray &S);
bool IsDigiFrame(const QByteArray &S);
bool EndsWithSend(const QByteArray &S);
// True when S is exactly one DIGI frame without filler: payload length (bytes 2-3, little-endian) + 7.
bool IsCompleteDigiFrame(const QByteArray &S);
// "(65)(67)(75)" for "ACK".
QString BytesToDecimalText(const QByteArray &S);
// "[A][C][K]" for "ACK"; bytes other than ASCII digits and letters are left out.
QString BytesToCharText(const QByteArray &S);
// Last 1-based position of SubStr in S, 0 when absent.
int LastPos(const QByteArray &SubStr, const QByteArray &S);
void ReverseBytes(void *Buffer, int Count);
QString BoolToText(bool Value);
