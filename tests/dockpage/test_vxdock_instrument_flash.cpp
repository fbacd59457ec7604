// The instrument firmware upgrade of a live page: the image the catalogue found for the docked
// instrument, the comparison in each flash run mode and with FlashSolvane, the pages, the loader
// and "PFM", the LCD percentages, the restart lines, and the restarted instrument docked again
// with its new firmware.
#include "SessionPageFixture.h"

#include "SolvaneFlashImage.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

namespace Img = SolvaneFlashImage;

// The session's surroundings, with the instrument loader in a resource folder of the test's own.
struct Env : SessionEnv {
    QTemporaryDir files;
    ScopedEnv resources{"VANTRELIX_RESOURCES", files.filePath("res").toLocal8Bit()};
    Env()
    {
        QDir().mkpath(files.filePath("res"));
        QDir().mkpath(files.filePath("images"));
        QByteArray loader(Img::LoaderSize, '\0');
        for (int i = 0; i < loader.size(); ++i)
            loader[i] = char(i * 3 + 1);
        Write(files.filePath("res/SV_LOADER.bin"), loader);
    }
    static void Write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
};

QByteArray Pattern(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 13 + i / 256) & 0xFF);
    return b;
}

// A classic image: version text of four characters, variant letter.
QByteArray ClassicImage(const QByteArray &version, char variant)
{
    QByteArray b = Pattern(Img::ClassicSize);
    b.replace(Img::Classic::Date, Img::DateLength, "10/01/2026 09:30:00");
    b.replace(Img::Classic::Version, 4, version.leftJustified(4, ' '));
    b[Img::Classic::Variant] = variant;
    return b;
}

// A new-generation image: version in hundredths, variant letter.
QByteArray NewGenerationImage(int hundredths, char variant)
{
    QByteArray b = Pattern(Img::NewGenerationSize);
    b.replace(Img::NewGeneration::Date, Img::DateLength, "10/02/2026 11:00:00");
    b[Img::NewGeneration::Version] = char(hundredths & 0xFF);
    b[Img::NewGeneration::Version + 1] = char(hundredths >> 8);
    b[Img::NewGeneration::Letter] = 'N';
    b[Img::NewGeneration::Variant] = variant;
    return b;
}

const SessionTransport kUsb{TDockMode::USB, "VDock22F", "USB"};
const SessionTransport kWiznet{TDockMode::WIZNET, "127.22.2.1", "WIZNET"};
const SessionTransport kDigi{TDockMode::DIGI, "127.22.2.2", "DIGI"};

enum class Image { None, Newer, Equal };

struct UpgradeCase {
    const char *name;
    std::int16_t runMode;
    bool flashSolvane;
    const char *firmware;   // the instrument's
    Image image;
    QList<int> testModes;   // "TST" arguments of the last docking (after the restart, when upgraded)
    QStringList logLines;
    QStringList absentLines;
    const char *newFirmware; // the instrument's after a restart; null: not upgraded
    std::function<void(DockedPage &)> arrange;
    std::function<void(DockedPage &, Env &)> check;
};

const QStringList kUpgraded{"Checking Instrument FLASH Version", "Solvane FLASH Needs Update!", "Solvane UPGRADE completed!",
                            "*** Instrument will RESTART ***", "Solvane FLASH is Latest Version"};

std::vector<UpgradeCase> Cases()
{
    return {
        {"Mode10WithFlashSolvaneDownloadsThenUpgradesThenTests", ST_NORMAL, true, "6.3", Image::Newer, {0, 1},
         kUpgraded + QStringList{"Available Flash: v6.5", "Solvane Flash: v6.3", "*** Downloading EventLogger ***",
                                 "The restart could take up to 3 mins, Please Wait...", "Testing Completed"},
         {"Solvane UPGRADE failed..."}, "6.50", {}, {}},
        {"FlashOnlyUpgradesAndFinishes", ST_FLASH_ONLY, false, "6.3", Image::Newer, {1},
         kUpgraded + QStringList{"Please Remove or instrument will reconnect!!!"},
         {"Apply Template Task Started...", "*** Downloading EventLogger ***"}, "6.50", {}, {}},
        {"DownloadAndFlashDownloadsFirst", ST_DL_AND_FLASH_ONLY, false, "6.3", Image::Newer, {1},
         kUpgraded + QStringList{"*** Downloading EventLogger ***"}, {"Apply Template Task Started..."}, "6.50", {}, {}},
        {"FlashAndCalibrateUpgradesThenTests", ST_FLASH_AND_CAL_ONLY, false, "6.3", Image::Newer, {0, 1},
         kUpgraded + QStringList{"Testing Completed"}, {"*** Downloading EventLogger ***"}, "6.50", {}, {}},
        {"SlowDockAfterTheGoodbyeStillShowsTheRestartLines", ST_FLASH_ONLY, false, "6.3", Image::Newer, {1}, kUpgraded, {},
         "6.50",
         // The link's "DSC" after the goodbye is still waiting for its answer when the instrument is
         // reported gone.
         [](DockedPage &d) { d.sim->ScriptDelay("DSC", 600); },
         [](DockedPage &d, Env &) { EXPECT_GE(d.CommandCount("DSC"), 1); }},
        {"NewGenerationWithItsLoader", ST_FLASH_AND_CAL_ONLY, false, "9.20", Image::Newer, {0, 1},
         kUpgraded + QStringList{"Available Flash: v9.21", "Solvane Flash: v9.2"}, {}, "9.21", {},
         [](DockedPage &d, Env &) {
             EXPECT_EQ(d.instrument->loaderChunks.size(), 4u);
             EXPECT_EQ(d.RequestCount("WEP"), Img::pageCount(true));
         }},
        {"EqualVersionIsNotUpgraded", ST_FLASH_AND_CAL_ONLY, false, "6.5", Image::Equal, {0, 1},
         {"Available Flash: v6.5", "Solvane Flash: v6.5", "Solvane FLASH is Latest Version", "Testing Completed"},
         {"Needs Update", "Upgrading Solvane"}, nullptr, {}, {}},
        {"EqualVersionInFlashOnlyFinishes", ST_FLASH_ONLY, false, "6.5", Image::Equal, {1},
         {"Solvane FLASH is Latest Version"}, {"Apply Template Task Started...", "Upgrading Solvane"}, nullptr, {}, {}},
        {"MissingImageTestsAsCurrent", ST_FLASH_AND_CAL_ONLY, false, "6.3", Image::None, {0, 1},
         {"*** Error Loading Solvane Flash File ***", "Testing Completed"}, {"Needs Update", "Upgrading Solvane"}, nullptr,
         {},
         [](DockedPage &d, Env &) { EXPECT_EQ(d.log.Count("*** Error Loading Solvane Flash File ***"), 2); }},
        {"RefusedPageEndsAsAFailedUpload", ST_FLASH_ONLY, false, "6.3", Image::Newer, {1},
         {"Solvane FLASH Needs Update!", "Solvane UPGRADE failed..."}, {"Solvane UPGRADE completed!"}, nullptr,
         [](DockedPage &d) {
             // The fifth page is acknowledged under another number.
             d.instrument->OnRequest = [&d](const QByteArray &r) {
                 if (r.startsWith("WEP") && r.size() > 5 && r[3] == 0 && r[4] == 4)
                     d.instrument->misbehave("WEP", InstrumentSimulator::Fault::WrongEcho, 1);
             };
         },
         [](DockedPage &d, Env &env) {
             EXPECT_TRUE(env.dialogs.saw("Error sending Flash"));
             EXPECT_EQ(d.RequestCount("PFM"), 0);
         }},
    };
}

void PrintTo(const UpgradeCase &c, std::ostream *os) { *os << c.name; }

class Upgrade : public ::testing::TestWithParam<std::tuple<SessionTransport, UpgradeCase>> {};

TEST_P(Upgrade, InstrumentFirmwareAgainstTheCataloguedImage)
{
    const auto &[transport, row] = GetParam();
    Env env;
    ScopedClockScale scale{0.05};
    env.vars.Options.SoftwareType = row.runMode;
    env.vars.Options.FlashSolvane = row.flashSolvane ? "True" : "False";
    DockedPage d;
    ASSERT_TRUE(d.Start(transport));

    InstrumentSimulator::Config config;
    config.firmware = QString::fromLatin1(row.firmware);
    config.variant = 'A';
    config.serial = 220001;
    d.NewInstrument(config);
    const bool newGeneration = d.instrument->isNewGeneration();
    // The catalogue's results, as the main window copies them into each page.
    const QString imagePath = env.files.filePath("images/A/solvane.bin");
    QDir().mkpath(env.files.filePath("images/A"));
    if (row.image != Image::None) {
        const bool newer = row.image == Image::Newer;
        Env::Write(imagePath, newGeneration ? NewGenerationImage(newer ? 921 : 920, 'A') : ClassicImage("6.50", 'A'));
        (newGeneration ? d.page->Solvane1->FlashFileNameNGA : d.page->Solvane1->FlashFileNameA) = imagePath;
    }
    if (row.arrange)
        row.arrange(d);

    // The instrument stays in the dock and would be tested again and again: it is lifted once the
    // last docking finished the dock's work.
    const int restarts = row.newFirmware ? 1 : 0;
    QList<int> lastModes;
    d.onCommand = [&](const QByteArray &c) {
        if (!c.startsWith("TST") || c.size() != 4 || d.instrument->restarts != restarts)
            return;
        lastModes << quint8(c[3]);
        if (lastModes == row.testModes)
            QTimer::singleShot(0, d.seat.get(), [&] { d.seat->lift(); });
    };
    d.seat->seat();
    ASSERT_TRUE(waitUntil([&] {
        return lastModes == row.testModes && d.page->SessionState == SV_REMOVED && d.log.Has("Device Removed at") &&
               d.NoStepDue() && !d.page->StepRunning &&
               d.log.Count("Database Update Task Started...") == d.log.Count("Database Update Task Ended");
    }, 120000))
        << d.log.Text().toStdString() << "\nTST " << ::testing::PrintToString(d.TestModes()) << "\nrestarts "
        << d.instrument->restarts << ", PFM " << d.RequestCount("PFM") << "\ndock commands: "
        << [&] {
               QStringList shown;
               for (const QByteArray &c : d.commands)
                   shown << InstrumentSimulator::printable(c);
               return shown.join(' ').toStdString();
           }();
    // Before the restart the dock was only told to finish, if at all (the goodbye may come first).
    const QList<int> before = d.TestModes().mid(0, d.TestModes().size() - lastModes.size());
    EXPECT_EQ(before.count(1), before.size()) << ::testing::PrintToString(d.TestModes());
    if (!row.newFirmware) {
        EXPECT_TRUE(before.isEmpty());
    }

    for (const QString &line : row.logLines)
        EXPECT_TRUE(d.log.Has(line)) << line.toStdString() << "\n" << d.log.Text().toStdString();
    for (const QString &line : row.absentLines)
        EXPECT_FALSE(d.log.Has(line)) << line.toStdString() << "\n" << d.log.Text().toStdString();
    EXPECT_TRUE(d.instrument->protocolErrors().isEmpty()) << d.instrument->protocolErrors().join('\n').toStdString();

    // The LCD percentages of the upload, each larger than the one before.
    QList<int> percents;
    static const QRegularExpression done(QStringLiteral("^SV (\\d+)% done *$"));
    for (const QByteArray &c : d.commands)
        if (c.startsWith("LCD1"))
            if (const auto m = done.match(QString::fromLatin1(c.mid(4))); m.hasMatch())
                percents << m.captured(1).toInt();
    if (row.newFirmware) {
        EXPECT_EQ(d.instrument->config().firmware, row.newFirmware);
        EXPECT_EQ(d.page->Solvane1->FirmwareVersionText, row.newFirmware);
        QFile written(imagePath);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(d.instrument->receivedImage(), written.readAll());
        EXPECT_EQ(d.RequestCount("PFM"), 1);
        // Classic firmware this old reports no variant letter.
        EXPECT_TRUE(d.log.Has(QStringLiteral("Upgrading Solvane From V%1 To V%2A (%3)")
                                  .arg(QString::fromLatin1(row.firmware) + (newGeneration ? "A" : ""),
                                       newGeneration ? QStringLiteral("9.21") : QStringLiteral("6.50"),
                                       newGeneration ? QStringLiteral("10/02/2026 11:00:00")
                                                     : QStringLiteral("10/01/2026 09:30:00"))))
            << d.log.Text().toStdString();
        // Each display is a step of its own, armed by the pages: steps that come while the link keeps
        // its pause after a page are put off, and the upload's end overtakes the last ones. How many
        // show, and how far the last one got, depends on the machine's speed; that they climb does not.
        ASSERT_FALSE(percents.isEmpty()) << d.log.Text().toStdString();
        EXPECT_GT(percents.first(), 0);
        EXPECT_LE(percents.last(), 100);
        for (int i = 1; i < percents.size(); ++i)
            EXPECT_GT(percents[i], percents[i - 1]);
        EXPECT_TRUE(d.commands.contains(QByteArray("LCD2   Restarting   ")));
        EXPECT_TRUE(d.commands.contains(QByteArray("LCD3   Instrument   ")));
        EXPECT_TRUE(d.commands.contains(QByteArray("LCD0   Upgrading    ")));
        // The pump is off while the instrument is written.
        EXPECT_GT(d.CommandCount("PSS"), 0);
    } else if (!row.check) {
        EXPECT_EQ(d.RequestCount("WEP"), 0);
        EXPECT_TRUE(percents.isEmpty());
    }
    if (row.check)
        row.check(d, env);
}

std::vector<std::tuple<SessionTransport, UpgradeCase>> Instances()
{
    std::vector<std::tuple<SessionTransport, UpgradeCase>> out;
    for (const UpgradeCase &row : Cases()) {
        out.emplace_back(kWiznet, row);
        // Every upload over the other network dock too.
        if (row.newFirmware || row.check)
            out.emplace_back(kDigi, row);
        // The upload itself over USB too.
        if (QByteArray(row.name) == "FlashAndCalibrateUpgradesThenTests")
            out.emplace_back(kUsb, row);
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Rows, Upgrade, ::testing::ValuesIn(Instances()),
                         [](const ::testing::TestParamInfo<std::tuple<SessionTransport, UpgradeCase>> &info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

} // namespace
