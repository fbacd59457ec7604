// An instrument upload stopped by the standby request: nothing of the upload may follow it.
#include "SolvaneFlashImage.h"
#include "SolvanePtyFixture.h"

namespace {

class SolvaneFlashStop : public SolvanePtyFixture {
protected:
    // Online with a classic instrument and its image chosen.
    void startUpload()
    {
        ASSERT_TRUE(online(instrument(9, "6.5"), 4));
        const QString path = dir.filePath("classic.hex");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(SolvaneFlashImage::imageSize(false), char(0x31)));
        f.close();
        ASSERT_TRUE(solvane->LoadFlashFile(path));
    }

    // The requests after the standby request.
    QList<QByteArray> afterStandby() const
    {
        const QList<QByteArray> names = commands();
        const qsizetype at = names.indexOf("STB");
        return at < 0 ? QList<QByteArray>{} : names.mid(at + 1);
    }
};

TEST_F(SolvaneFlashStop, TheStandbyTimeOutSendsNoPageAgain)
{
    startUpload();
    // the instrument takes its time with the page and does not answer the standby; the test
    // waits for those limits to run out, so they are shortened to a tenth
    ScopedLimitScale limits{0.1};
    sim->misbehave("WEP", Sim::Fault::Silence, 5);
    sim->misbehave("STB", Sim::Fault::Silence, 1);
    solvane->StartFlashUpload();
    ASSERT_TRUE(waitUntil([&] { return commands().contains("WEP"); }));
    solvane->GoOnline(false);
    ASSERT_TRUE(waitUntil([&] { return commands().contains("STB"); }));
    ASSERT_TRUE(waitUntil([&] { return timeOuts > 0; }, 60000));
    // then well past the page's shortened 4 s
    Clock::pump(20000);
    EXPECT_TRUE(afterStandby().isEmpty()) << afterStandby().size();
    EXPECT_EQ(timeOuts, 1);
}

TEST_F(SolvaneFlashStop, APageAlreadyDueIsNotSentAfterTheStandby)
{
    startUpload();
    // stopped from the progress report of the first page, while the second is already due
    solvane->OnFlashProgress = [this](QObject *, int, int) { solvane->GoOnline(false); };
    solvane->StartFlashUpload();
    ASSERT_TRUE(waitUntil([&] { return !link->Connected(); }));
    Clock::pump(2000);
    EXPECT_TRUE(afterStandby().isEmpty()) << afterStandby().size();
    EXPECT_EQ(commands().count("WEP"), 1);
}

} // namespace
