// TSolvane: instrument image files, the page upload, the loader of new-generation instruments and
// the final "PFM".

#include "DeviceResources.h"
#include "Dialogs.h"
#include "Solvane.h"
#include "SolvaneFlashImage.h"
#include "SolvaneReplies.h"

#include <QFile>
#include <cstdlib>

namespace {
const QString kErrorSendingFlash = QStringLiteral("Error sending Flash");
const QString kErrorSendingLoader = QStringLiteral("Error sending Flash loader");

// An upload that stops after its message tells the owner, so that it does not wait for an end
// that never comes.
void UploadStopped(TSolvane &Solvane, const QString &Text)
{
    Dialogs::error(Text);
    if (Solvane.OnErrorSendingEEPage)
        Solvane.OnErrorSendingEEPage(&Solvane);
}
} // namespace

// ---- image files -------------------------------------------------------------------------------

bool TSolvane::LoadFlashFile(const QString &FileName)
{
    // A missing name or a file that will not open leaves the array empty, and that fails the same
    // exact-size test as a file of the wrong length. The members change only after it passes, so
    // image and texts stay a pair.
    QByteArray file;
    QFile f(FileName);
    // The read limit of 65537 bytes exceeds both image sizes, so an overlong file still has the
    // wrong length and is refused, not cut down to a valid one.
    if (!FileName.isEmpty() && f.open(QIODevice::ReadOnly))
        file = f.read(SolvaneFlashImage::MaxFileSize);
    const auto description = SolvaneFlashImage::describe(file, IsNewGeneration);
    if (!description)
        return false; // the image and texts of the previous file stay
    // The buffer holds exactly this file: the last page is filled with zeros, never with what an
    // earlier, longer file left behind.
    FlashImage = file;
    FlashFileVersionText = description->VersionText;
    FlashFileDate = description->Date;
    FlashFileVariant = description->Variant;
    FlashFileExtraLetter = description->ExtraLetter;
    return true;
}

// A variant without a file gives an empty name, which LoadFlashFile turns into false.
QString TSolvane::MatchingFlashFileName() const
{
    if (IsNewGeneration) {
        switch (FlashVariant) {
        case 'A':
            return FlashFileNameNGA;
        case 'B':
            return FlashFileNameNGB;
        case 'D':
            return FlashFileNameNGD;
        case 'S':
            return FlashFileNameNGS;
        default:
            return QString();
        }
    }
    switch (FlashVariant) {
    case 'A':
        return FlashFileNameA;
    case 'B':
        return FlashFileNameB;
    case 'C':
        return FlashFileNameC;
    case 'P':
        return FlashFileNameP;
    case 'U':
        return FlashFileNameU;
    case 'V':
        return FlashFileNameV;
    case ' ': {
        // With a blank variant the sensor code decides: 5 selects the B file, 7 the A file. A
        // settings block too short to hold the code reads as 0 and so selects B.
        const int sensor = SolvaneEE::u16(UnitEEData, SolvaneEE::Unit::SensorCode);
        return (sensor == 0 || sensor == 5 || sensor == 6 || sensor == 8) ? FlashFileNameB : FlashFileNameA;
    }
    default:
        return QString();
    }
}

bool TSolvane::LoadMatchingFlashFile() { return LoadFlashFile(MatchingFlashFileName()); }

double TSolvane::GetFlashFileVersion() const { return SolvaneReply::versionNumber(FlashFileVersionText); }

// ---- pages -------------------------------------------------------------------------------------

void TSolvane::WriteEEPage(int Page, const QByteArray &Data)
{
    if (Page < 0 || Page > SolvaneFlashImage::MaxPage) {
        Dialogs::error(QStringLiteral("Page out of bounds!"));
        return;
    }
    const int size = SolvaneFlashImage::pageDataSize(IsNewGeneration) + 2;
    if (Data.size() != size) {
        Dialogs::error(QStringLiteral("Wrong data length"));
        return;
    }
    NewChain();
    // Number and bytes are kept so that PageTimeOut can repeat the identical request; the resend
    // count restarts with every page.
    LastPageNumber = Page;
    LastPageData = Data;
    m_pageResends = 0;
    if (!m_link)
        return;
    m_pageWait = true;
    // The link may call this handler after the object is gone; the QPointer is null by then.
    QPointer<TSolvane> self(this);
    m_link->OnTimeOut = [self](QObject *, quint16) {
        if (self)
            self->PageTimeOut();
    };
    bindReply(&TSolvane::PageAckReply);
    SendLastPage();
}

void TSolvane::SendLastPage()
{
    const int timeOut = m_timeOut != 0 ? m_timeOut : DefaultPageTimeOut;
    // Page 300 (0x012C) goes out as "WEP", 0x01, 0x2C and the data, the byte order in which
    // pageAcknowledged reads the number back.
    send(QByteArrayLiteral("WEP") + char((LastPageNumber >> 8) & 0xFF) + char(LastPageNumber & 0xFF) + LastPageData,
         timeOut);
}

// Hands the link's time-out back to the ordinary request handler. It has to run before
// OnSentEEPage: that callback may start another page, whose wait would otherwise be cancelled
// here.
void TSolvane::EndPageWait()
{
    m_pageWait = false;
    if (!m_link)
        return;
    QPointer<TSolvane> self(this);
    m_link->OnTimeOut = [self](QObject *, quint16) {
        if (self)
            self->RequestTimeOut();
    };
}

void TSolvane::PageTimeOut()
{
    if (!m_pageWait) {
        RequestTimeOut();
        return;
    }
    // A lost page or acknowledgement is sent again, a bounded number of times.
    if (linkUp() && m_pageResends < PageResendLimit) {
        ++m_pageResends;
        // Both copies of a resent page may be acknowledged, and PageAckReply needs the number to
        // recognise the second answer.
        m_resentPages.insert(LastPageNumber);
        SendLastPage();
        return;
    }
    EndPageWait();
    if (OnSentEEPage)
        OnSentEEPage(this, -1);
    else
        Dialogs::error(kErrorSendingFlash);
}

// Suppose page 7 was resent and both copies are acknowledged. The first answer ends page 7; the
// second arrives while page 8 is awaited, is found in m_resentPages and only restarts the timer. A
// reply that is no page acknowledgement is passed over in the same way.
void TSolvane::PageAckReply(const QByteArray &reply)
{
    if (!m_pageWait)
        return;
    const auto acknowledged = SolvaneFlashImage::pageAcknowledged(reply);
    if (!acknowledged || (*acknowledged != LastPageNumber && m_resentPages.contains(*acknowledged))) {
        rearmResponseTimer();
        return;
    }
    // Only an acknowledgement naming the page sent counts as success; a neighbour's keeps its
    // number as the result, any other gives -1.
    int result = 0;
    if (*acknowledged != LastPageNumber) {
        // While page 8 is awaited, an answer for 7 gives 7 and one for 5 gives -1. While page 1 is
        // awaited, an answer for 0 must give -1, because 0 means success.
        const int lower = std::min(*acknowledged, LastPageNumber);
        result = (std::abs(*acknowledged - LastPageNumber) > 1 || lower == 0) ? -1 : lower;
    }
    EndPageWait();
    if (OnSentEEPage)
        OnSentEEPage(this, result);
}

// ---- the upload --------------------------------------------------------------------------------

void TSolvane::StartFlashUpload()
{
    NewChain();
    // Only an image of the connected instrument's form goes out.
    if (FlashImage.size() != SolvaneFlashImage::imageSize(IsNewGeneration)) {
        UploadStopped(*this, kErrorSendingFlash);
        return;
    }
    // A new-generation upload cannot finish without the loader: no page goes out when it is missing.
    QString error;
    if (IsNewGeneration &&
        !DeviceResources::read(SolvaneFlashImage::LoaderName, SolvaneFlashImage::LoaderSize, m_loader, error)) {
        UploadStopped(*this, error);
        return;
    }
    FlashOffset = 0;
    FlashTotal = SolvaneFlashImage::imageSize(IsNewGeneration);
    FlashPageDataSize = SolvaneFlashImage::pageDataSize(IsNewGeneration);
    FlashPageIndex = 0;
    // Page numbers start again at 0, so entries left from an earlier upload would make a
    // mismatched acknowledgement pass for a late duplicate.
    m_resentPages.clear();
    QPointer<TSolvane> self(this);
    OnSentEEPage = [self](QObject *, int error) {
        if (self)
            self->FlashSequencer(error);
    };
    WriteEEPage(FlashPageIndex, SolvaneFlashImage::page(FlashImage, FlashOffset, FlashPageDataSize));
}

void TSolvane::FlashSequencer(int error)
{
    if (error != 0) {
        UploadStopped(*this, kErrorSendingFlash);
        return;
    }
    ++FlashPageIndex;
    // In a classic image the offset after page 519 is 520 * 62 = 32240, still below 32258, so page
    // 520 carries the last 18 bytes and 44 zeros. Its success moves the offset to 32302, which
    // ends the page stage.
    FlashOffset += FlashPageDataSize;
    if (FlashOffset < FlashTotal) {
        const QByteArray next = SolvaneFlashImage::page(FlashImage, FlashOffset, FlashPageDataSize);
        const int page = FlashPageIndex;
        PostRequest([this, page, next] { WriteEEPage(page, next); });
        if (OnFlashProgress)
            OnFlashProgress(this, FlashOffset, FlashTotal);
        return;
    }
    if (IsNewGeneration)
        PostRequest([this] { SendFlashLoader(); });
    else
        PostRequest([this] { ProgramFlashMemory(); });
}

void TSolvane::SendFlashLoader()
{
    NewChain();
    QString error;
    if (!DeviceResources::read(SolvaneFlashImage::LoaderName, SolvaneFlashImage::LoaderSize, m_loader, error)) {
        UploadStopped(*this, error);
        return;
    }
    LoaderChunk = 0;
    SendLoaderChunk();
}

void TSolvane::SendLoaderChunk()
{
    if (!linkUp()) {
        if (OnErrorWritingEE)
            OnErrorWritingEE(this, TEEType(LoaderChunk));
        return;
    }
    bindReply(&TSolvane::LoaderReply);
    // The loader's 480 bytes are 3 * 128 + 96, so the fourth chunk, sent to area 6, holds 96
    // loader bytes and 32 zeros.
    send(QByteArrayLiteral("WAE") + char(SolvaneFlashImage::LoaderFirstArea + LoaderChunk) +
             SolvaneFlashImage::loaderChunk(m_loader, LoaderChunk),
         m_timeOut);
}

// Chunks go one at a time, and the counter moves only on an acknowledgement. Unlike pages they are
// not repeated here: a reply without one ends the upload.
void TSolvane::LoaderReply(const QByteArray &reply)
{
    if (!SolvaneReply::hasAck(reply)) {
        UploadStopped(*this, kErrorSendingLoader);
        return;
    }
    ++LoaderChunk;
    if (LoaderChunk < SolvaneFlashImage::LoaderChunks)
        PostRequest([this] { SendLoaderChunk(); });
    else
        PostRequest([this] { ProgramFlashMemory(); });
}

// Both forms end here, classic images straight after the last page and new-generation ones after
// the loader.
void TSolvane::ProgramFlashMemory()
{
    NewChain();
    if (!m_link)
        return;
    bindReply(&TSolvane::ProgramFlashReply);
    if (linkUp())
        send(QByteArrayLiteral("PFM"), m_timeOut);
}

// A goodbye is the success answer: the link is told to disconnect before the owner receives 0. Any
// other reply reports 1 and leaves the link alone.
void TSolvane::ProgramFlashReply(const QByteArray &reply)
{
    if (SolvaneReply::goodbye(reply)) {
        m_link->Disconnect();
        if (OnProgFlashSent)
            OnProgFlashSent(this, 0);
        return;
    }
    if (OnProgFlashSent)
        OnProgFlashSent(this, 1);
}
