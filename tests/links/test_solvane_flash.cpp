/*
 * Checks how firmware images are loaded, cut into pages and uploaded to a simulated instrument.
 * The plain tests cover the image helpers and the choice of file without a link. The fixture tests
 * bring an instrument online; an upload then sends the pages of the loaded image, for a new
 * generation the loader, and last PFM. Results come back through the progress and completion
 * callbacks or as a shown message, and are compared with what the simulator stored and logged.
 * IsNewGeneration has to be right before a file is loaded, because it decides the size accepted.
 */
#include "SolvaneFlashImage.h"
#include "SolvanePtyFixture.h"

#include <QDir>
#include <optional>
#include <vector>

// Instrument image files, the page upload with its loader and "PFM", against the simulated
// instrument's flash receiver on a pty.
namespace {

using Sim = InstrumentSimulator;
namespace Img = SolvaneFlashImage;

// An image of the given form with every byte value in it (the framing bytes included).
QByteArray makeImage(bool newGeneration, int seed)
{
    QByteArray image(Img::imageSize(newGeneration), '\0');
    // Since 7 is odd, any 256 bytes in a row hold each value once; with seed 9 the image starts 9,
    // 16, 23. Different seeds make images that can be told apart.
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + seed) & 0xFF);
    if (newGeneration) {
        // The header fields go over the pattern last. Each replace puts in as many characters as
        // it takes out, 19 for the date, so the image keeps the exact size that loading requires.
        // 925 stands for version 9.25.
        SolvaneEE::setU16(image, Img::NewGeneration::Version, 925);
        image.replace(Img::NewGeneration::Date, 19, "11/03/2026 11:22:33");
        image[Img::NewGeneration::Letter] = 'K';
        image[Img::NewGeneration::Variant] = 'S';
    } else {
        image.replace(Img::Classic::Version, 4, "6.70");
        image.replace(Img::Classic::Date, 19, "02/14/2026 08:09:10");
        image[Img::Classic::Variant] = char(0xFF);
    }
    return image;
}

class SolvaneFlash : public SolvanePtyFixture {
protected:
    void SetUp() override
    {
        SolvanePtyFixture::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkpath("res"));
        loader = QByteArray(Img::LoaderSize, '\0');
        for (int i = 0; i < loader.size(); ++i)
            loader[i] = char(0xE6 + i % 5);
        writeFile("res/SV_LOADER.bin", loader);
        envResources = std::make_unique<ScopedEnv>("VANTRELIX_RESOURCES", dir.filePath("res").toLocal8Bit());
    }

    // Opening with WriteOnly empties an existing file, so a name can be used again. f closes when
    // it leaves scope, so the content is written out before the caller loads it. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    QString writeFile(const QString &name, const QByteArray &content)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // Call it again for each case and before StartFlashUpload: it empties both lists, so counts
    // start at zero, and progress from before the binding would be missed.
    void watch()
    {
        progress.clear();
        programmed.clear();
        solvane->OnFlashProgress = [this](QObject *, int position, int total) { progress.emplace_back(position, total); };
        solvane->OnProgFlashSent = [this](QObject *, int error) { programmed.push_back(error); };
    }

    // The sensor code that picks a classic image comes from the unit settings.
    bool readUnitSettings()
    {
        bool got = false;
        solvane->OnGotUnitEE = [&](QObject *, const QByteArray &) { got = true; };
        solvane->ReadEE(0);
        const bool ok = waitUntil([&] { return got; });
        // The callback refers to the local got and must not outlive this call. Clearing the log
        // afterwards leaves just the later requests for the tests to count.
        solvane->OnGotUnitEE = nullptr;
        sim->clearLog();
        return ok;
    }

    QByteArray loader;
    std::unique_ptr<ScopedEnv> envResources;
    std::vector<std::pair<int, int>> progress;
    // One entry per completion: 0 after a good upload, 1 when PFM brought no goodbye. An upload
    // that fails earlier adds none and shows a message.
    std::vector<int> programmed;
};

} // namespace

TEST(SolvaneFlashImage, FilesOfEachFormAndTheirTexts)
{
    ScriptedDialogs dialogs;
    QTemporaryDir dir;
    auto write = [&](const QString &name, const QByteArray &content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    };
    const QByteArray classic = makeImage(false, 1);
    const QByteArray newGeneration = makeImage(true, 2);
    QByteArray ng921 = newGeneration;
    // The version is stored low byte first: 0x0399 is 921, that is 9.21.
    ng921[Img::NewGeneration::Version] = char(0x99);
    ng921[Img::NewGeneration::Version + 1] = char(0x03);
    const QString classicPath = write("classic.hex", classic);
    const QString ngPath = write("ng.hex", ng921);
    // Starts with a complete classic image, so it takes a check of the whole file size to refuse
    // it.
    const QString longPath = write("long.hex", classic + QByteArray(40000, 'x'));

    TSolvane s;
    s.IsNewGeneration = false;
    ASSERT_TRUE(s.LoadFlashFile(classicPath));
    EXPECT_EQ(s.FlashImage, classic);
    EXPECT_EQ(s.FlashFileVersionText, "6.70");
    EXPECT_DOUBLE_EQ(s.GetFlashFileVersion(), 6.70);
    EXPECT_EQ(s.FlashFileDate, "02/14/2026 08:09:10");
    EXPECT_EQ(s.FlashFileVariant, ' ');               // 0xFF: none

    // Refused: the other form's size, a longer file, a missing file; the last image stays.
    for (const QString &path : {ngPath, longPath, dir.filePath("missing.hex"), QString()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(s.LoadFlashFile(path));
        EXPECT_EQ(s.FlashFileVersionText, "6.70");
        EXPECT_EQ(s.FlashImage, classic);
    }

    s.IsNewGeneration = true;
    EXPECT_FALSE(s.LoadFlashFile(classicPath));
    ASSERT_TRUE(s.LoadFlashFile(ngPath));
    EXPECT_EQ(s.FlashFileVersionText, "9.21");
    EXPECT_DOUBLE_EQ(s.GetFlashFileVersion(), 9.21);
    EXPECT_EQ(s.FlashFileVariant, 'S');
    EXPECT_EQ(s.FlashFileExtraLetter, 'K');
    EXPECT_EQ(s.FlashFileDate, "11/03/2026 11:22:33");
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST(SolvaneFlashImage, PagesCarryTheirSumHighByteFirstAndZerosPastTheImage)
{
    // The sum 1 + 2 + 3 = 6 fits the low byte, so the high byte in front is 0.
    EXPECT_EQ(Img::page(bytes({1, 2, 3}), 0, 3), bytes({1, 2, 3, 0, 6}));
    // 62 bytes of 255 add up to 0x3D times 256 plus 0xC2, so the sum has to be kept in 16 bits and
    // the bytes taken as unsigned.
    const QByteArray ff = Img::page(QByteArray(62, char(0xFF)), 0, 62);
    EXPECT_EQ(ff.right(2), bytes({0x3D, 0xC2})); // 15,810
    EXPECT_EQ(Img::pageCount(false), 521);
    EXPECT_EQ(Img::pageCount(true), 391);

    const QByteArray classic = makeImage(false, 3);
    // Page 520 starts at byte 32,240 and the image ends 18 bytes later, so 44 of the 62 bytes are
    // filled with zeros. The new form's page 390 starts at 49,140 and must be zero for its last
    // 112 bytes.
    const QByteArray last = Img::page(classic, 520 * 62, 62);
    EXPECT_EQ(last.left(18), classic.right(18));
    EXPECT_EQ(last.mid(18, 44), QByteArray(44, '\0'));
    const QByteArray ng = makeImage(true, 4);
    EXPECT_EQ(Img::page(ng, 390 * 126, 126).mid(14, 112), QByteArray(112, '\0'));

    // The page number follows ACK high byte first: 1 times 256 plus 2 is 258. The reply must be
    // exactly five bytes long; four or six are refused.
    EXPECT_EQ(Img::pageAcknowledged(bytes({'A', 'C', 'K', 1, 2})), 258);
    EXPECT_FALSE(Img::pageAcknowledged(bytes({'A', 'C', 'K', 1})));
    EXPECT_FALSE(Img::pageAcknowledged(bytes({'A', 'C', 'K', 1, 2, 3})));
    EXPECT_FALSE(Img::pageAcknowledged("NAK"));
}

TEST(SolvaneFlashImage, ImageChosenByVariantAndSensor)
{
    // The variant letter decides when there is one; a classic instrument with a blank falls back
    // on its sensor code, where 0, 5, 6 and 8 take B, and 1 and 13 take A. A letter the form has
    // no image for gives an empty name: C for the new generation, S for classic.
    struct Case {
        bool newGeneration;
        char variant;
        int sensor;
        const char *expected;
    };
    const Case cases[] = {
        {true, 'A', 1, "NGA"},  {true, 'B', 1, "NGB"}, {true, 'D', 1, "NGD"}, {true, 'S', 1, "NGS"},
        {true, 'C', 1, ""},     {true, ' ', 0, ""},    {false, 'A', 1, "A"},  {false, 'B', 1, "B"},
        {false, 'C', 1, "C"},   {false, 'P', 1, "P"},  {false, 'U', 1, "U"},  {false, 'V', 1, "V"},
        {false, 'S', 1, ""},    {false, ' ', 0, "B"},  {false, ' ', 5, "B"},  {false, ' ', 6, "B"},
        {false, ' ', 8, "B"},   {false, ' ', 1, "A"},  {false, ' ', 13, "A"},
    };
    TSolvane s;
    s.FlashFileNameA = "A";
    s.FlashFileNameB = "B";
    s.FlashFileNameC = "C";
    s.FlashFileNameP = "P";
    s.FlashFileNameU = "U";
    s.FlashFileNameV = "V";
    s.FlashFileNameNGA = "NGA";
    s.FlashFileNameNGB = "NGB";
    s.FlashFileNameNGD = "NGD";
    s.FlashFileNameNGS = "NGS";
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(1, c.variant) + " sensor " + std::to_string(c.sensor));
        s.IsNewGeneration = c.newGeneration;
        s.FlashVariant = c.variant;
        SolvaneEE::setU16(s.UnitEEData, SolvaneEE::Unit::SensorCode, std::uint16_t(c.sensor));
        EXPECT_EQ(s.MatchingFlashFileName(), QString(c.expected));
    }
    EXPECT_FALSE(s.LoadMatchingFlashFile()); // "NGS"... no such file
}

TEST_F(SolvaneFlash, ImageOfEachSizeUploadsPageByPage)
{
    // wepRequests counts pages plus repeats: two silences with the new generation make 391 + 2 =
    // 393, one refused classic page 521 + 1 = 522. newVersion is what the instrument must report
    // when it comes back with the image.
    struct Case {
        const char *name;
        int type;
        const char *firmware;
        char variant;
        std::function<void(Sim &)> arrange;
        int wepRequests;
        const char *newVersion;
        double limitScale = 1; // below 1 where the test waits for the page's 4 s limit to run out
        int faultyPages = 0;   // the sends that need the short limit; the rest have the normal one
    };
    const Case cases[] = {
        {"classic, variant from the sensor", 9, "6.5", 'A', [](Sim &) {}, 521, "6.70"},
        {"new generation with the loader", 9, "9.21", 'S', [](Sim &) {}, 391, "9.25"},
        {"a lost page is sent again", 10, "9.20", 'S', [](Sim &s) { s.misbehave("WEP", Sim::Fault::Silence, 2); },
         393, "9.25", 0.25, 2},
        {"a refused page is sent again", 9, "7.6", 'B', [](Sim &s) { s.misbehave("WEP", Sim::Fault::Nak, 1); }, 522,
         "6.70"},
        // The acknowledgement comes a second after the shortened 1 s limit sent the page again.
        {"a late acknowledgement of a page sent twice is not the next page's", 9, "9.21", 'S',
         [](Sim &s) { s.misbehave("WEP", Sim::Fault::Delay, 1, 40000); }, 392, "9.25", 0.25, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Sim::Config config = instrument(c.type, c.firmware, c.variant);
        config.sensorCode = 5; // a classic instrument without a variant takes image B
        ASSERT_TRUE(online(config, 4));
        ASSERT_TRUE(readUnitSettings());
        const bool ng = solvane->IsNewGeneration;
        const QByteArray image = makeImage(ng, 9);
        const QString path = writeFile(ng ? "ng.hex" : "classic.hex", image);
        solvane->FlashFileNameB = path;
        solvane->FlashFileNameNGS = path;
        // An earlier, longer file of the other form must leave nothing in the last page.
        const QString other = writeFile("other.hex", QByteArray(Img::imageSize(!ng), char(0x5A)));
        solvane->IsNewGeneration = !ng;
        ASSERT_TRUE(solvane->LoadFlashFile(other));
        solvane->IsNewGeneration = ng;
        ASSERT_TRUE(solvane->LoadMatchingFlashFile());
        c.arrange(*sim);
        watch();
        // An optional, so the shortened limits can be dropped in the middle of the upload: once
        // more pages have been requested than the case has faults, the wait loop resets it.
        std::optional<ScopedLimitScale> limits;
        limits.emplace(c.limitScale);
        solvane->StartFlashUpload();
        const bool ended = waitUntil([&] {
            // Past the faulty pages a loaded machine gets the normal limits: the loader's sends too.
            if (limits && commands().count("WEP") > c.faultyPages)
                limits.reset();
            return !programmed.empty() || !dialogs.messages().empty();
        }, 60000);
        ASSERT_TRUE(ended) << commands().size() << " " << commands().back().toStdString() << " "
                           << sim->protocolErrors().join(";").toStdString();
        EXPECT_EQ(programmed, std::vector<int>{0});
        EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join("; ").toStdString();

        // Pages in order, then (new generation) the loader in areas 3..6, then "PFM".
        const QList<QByteArray> cmds = commands();
        EXPECT_EQ(cmds.count("WEP"), c.wepRequests);
        EXPECT_EQ(cmds.back(), "PFM");
        EXPECT_EQ(cmds.count("WAE"), ng ? 4 : 0);
        const int pages = Img::pageCount(ng);
        ASSERT_EQ(int(sim->flashPages.size()), pages);
        EXPECT_EQ(sim->receivedImage(), image);
        // The last page: the image's last bytes, then zeros, then the sum.
        const QByteArray lastPage = sim->flashPages.rbegin()->second;
        const int tail = image.size() - (pages - 1) * Img::pageDataSize(ng);
        EXPECT_EQ(lastPage.left(tail), image.right(tail));
        EXPECT_EQ(lastPage.mid(tail, Img::pageDataSize(ng) - tail), QByteArray(Img::pageDataSize(ng) - tail, '\0'));
        if (ng) {
            QByteArray sentLoader;
            for (int area = 3; area <= 6; ++area)
                sentLoader += sim->loaderChunks[area];
            EXPECT_EQ(sentLoader, loader + QByteArray(32, '\0'));
        }
        // Progress after every page but the first, at the offset of the page just sent.
        ASSERT_EQ(int(progress.size()), pages - 1);
        // For a classic image the positions run from 62 to 520 times 62 = 32,240 and do not reach
        // the total.
        EXPECT_EQ(progress.front(), std::make_pair(Img::pageDataSize(ng), int(image.size())));
        EXPECT_EQ(progress.back(), std::make_pair((pages - 1) * Img::pageDataSize(ng), int(image.size())));

        // The instrument said goodbye; it comes back with the new firmware.
        // Offline too, or the next online wait would see the old session's state.
        ASSERT_TRUE(waitUntil([&] { return !link->Connected() && !solvane->OnLine(); }));
        EXPECT_TRUE(sim->flashProgrammed);
        Clock::pump(100);
        // The goodbye took the link down, so the port is opened again before the new handshake,
        // whose version text shows that the image was taken over.
        ASSERT_TRUE(carrier->open(dir.filePath("COM6")));
        solvane->GoOnline(true);
        ASSERT_TRUE(waitUntil([&] { return solvane->OnLine(); }, 10000));
        EXPECT_EQ(solvane->FirmwareVersionText, QString(c.newVersion));
    }
}

TEST_F(SolvaneFlash, WrongSizesAreRefusedBeforeAnyRequest)
{
    ASSERT_TRUE(online(instrument(9, "9.21", 'A')));
    for (const QByteArray &content : {makeImage(false, 1), makeImage(true, 1) + "x", QByteArray()}) {
        solvane->FlashFileNameNGA = writeFile("wrong.hex", content);
        EXPECT_FALSE(solvane->LoadMatchingFlashFile());
    }
    solvane->StartFlashUpload(); // nothing of this form was ever loaded
    EXPECT_EQ(dialogs.texts(), QStringList{"Error sending Flash"});
    Clock::pump(200);
    EXPECT_TRUE(sim->requests().isEmpty());
}

TEST_F(SolvaneFlash, SilentInstrumentFailsTheUploadWithinTheBound)
{
    ASSERT_TRUE(online(instrument(9, "6.5"), 1));
    ASSERT_TRUE(readUnitSettings()); // sensor 1: image A
    solvane->FlashFileNameA = writeFile("classic.hex", makeImage(false, 5));
    ASSERT_TRUE(solvane->LoadMatchingFlashFile());
    // More silences than the resend limit allows, so it is the component's own bound that ends the
    // upload.
    sim->misbehave("WEP", Sim::Fault::Silence, 1000);
    watch();
    solvane->StartFlashUpload();
    ASSERT_TRUE(waitUntil([&] { return !dialogs.messages().empty(); }, 10000));
    EXPECT_EQ(dialogs.texts(), QStringList{"Error sending Flash"});
    EXPECT_EQ(commands().count("WEP"), 1 + TSolvane::PageResendLimit);
    // Every try was page 0, and nothing follows the failure.
    for (const QByteArray &r : requests())
        EXPECT_EQ(r.mid(3, 2), bytes({0, 0}));
    Clock::pump(500);
    EXPECT_EQ(commands().count("WEP"), 1 + TSolvane::PageResendLimit);
    EXPECT_TRUE(programmed.empty());
    // While an upload runs, lost replies are its own affair and raise no time-out event. After the
    // failure this has to be switched back, which the clock request below checks.
    EXPECT_EQ(timeOuts, 0);
    // A later request's lost reply is the component's time-out again, not another page.
    sim->misbehave("RTC", Sim::Fault::Silence);
    solvane->ReadRTC();
    ASSERT_TRUE(waitUntil([&] { return timeOuts == 1; }));
    EXPECT_EQ(commands().count("WEP"), 1 + TSolvane::PageResendLimit);
}

TEST_F(SolvaneFlash, AcknowledgementCountsOnlyForThePageItNames)
{
    ASSERT_TRUE(online(instrument(9, "6.5")));
    // Result 0 means the page sent was acknowledged. With page 12 sent, an answer naming 11 gives
    // 11 and one naming 13 gives 12; one further off gives -1. Page 0 answered with 1 would by the
    // same pattern give 0 and pass for success, so it gives -1. Page 300 travels as 1 times 256
    // plus 44.
    struct Case {
        int page;
        QByteArray ack;
        int result;
    };
    const Case cases[] = {
        {0, bytes({'A', 'C', 'K', 0, 0}), 0},
        {12, bytes({'A', 'C', 'K', 0, 12}), 0},
        {12, bytes({'A', 'C', 'K', 0, 11}), 11},
        {12, bytes({'A', 'C', 'K', 0, 13}), 12},
        {12, bytes({'A', 'C', 'K', 0, 14}), -1},
        {0, bytes({'A', 'C', 'K', 0, 1}), -1}, // never success for the page sent
        {300, bytes({'A', 'C', 'K', 1, 44}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        std::vector<int> results;
        solvane->OnSentEEPage = [&](QObject *, int r) { results.push_back(r); };
        sim->overrideReply("WEP", c.ack);
        solvane->WriteEEPage(c.page, Img::page(QByteArray(62, char(c.page)), 0, 62));
        ASSERT_TRUE(waitUntil([&] { return !results.empty(); }));
        EXPECT_EQ(results, std::vector<int>{c.result});
    }
    // Bounds: nothing is sent.
    sim->clearLog();
    // The 64 bytes are right for a classic page, 62 of data and 2 of sum, so the first two calls
    // fail on the page number alone. 128 is the new generation's page, 126 + 2, and is refused on
    // length.
    solvane->WriteEEPage(522, QByteArray(64, '\0'));
    solvane->WriteEEPage(-1, QByteArray(64, '\0'));
    solvane->WriteEEPage(3, QByteArray(128, '\0'));
    EXPECT_EQ(dialogs.texts(), (QStringList{"Page out of bounds!", "Page out of bounds!", "Wrong data length"}));
    Clock::pump(100);
    EXPECT_TRUE(sim->requests().isEmpty());
}

TEST_F(SolvaneFlash, LoaderAndProgramFailures)
{
    struct Case {
        const char *name;
        bool removeLoader;
        std::function<void(Sim &)> arrange;
        QStringList messages;
        std::vector<int> programmed;
        int waeRequests;
    };
    // The loader goes out after the pages, so a refused first chunk leaves all 391 pages stored,
    // one WAE and no PFM. A missing loader file is noticed before the first page. When PFM is
    // answered with a plain ACK and no goodbye, the upload completes with error 1.
    const Case cases[] = {
        {"refused loader chunk", false, [](Sim &s) { s.misbehave("WAE", Sim::Fault::Nak); },
         {"Error sending Flash loader"}, {}, 1},
        {"missing loader file", true, [](Sim &) {}, {}, {}, 0},
        {"no goodbye after PFM", false, [](Sim &s) { s.overrideReply("PFM", "ACK"); }, {}, {1}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(online(instrument(9, "9.21", 'A'), 4));
        if (c.removeLoader)
            QFile::remove(dir.filePath("res/SV_LOADER.bin"));
        solvane->FlashFileNameNGA = writeFile("ng.hex", makeImage(true, 6));
        ASSERT_TRUE(solvane->LoadMatchingFlashFile());
        c.arrange(*sim);
        watch();
        solvane->StartFlashUpload();
        ASSERT_TRUE(waitUntil([&] { return !programmed.empty() || !dialogs.messages().empty(); }, 60000));
        Clock::pump(200);
        if (c.removeLoader) {
            ASSERT_EQ(dialogs.messages().size(), 1u);
            EXPECT_TRUE(dialogs.texts().front().contains("SV_LOADER")) << dialogs.texts().front().toStdString();
            writeFile("res/SV_LOADER.bin", loader);
        } else {
            EXPECT_EQ(dialogs.texts(), c.messages);
        }
        EXPECT_EQ(programmed, c.programmed);
        EXPECT_EQ(commands().count("WAE"), c.waeRequests);
        EXPECT_EQ(commands().count("PFM"), c.programmed.empty() ? 0 : 1);
        // Without the loader not a single page is written.
        EXPECT_EQ(int(sim->flashPages.size()), c.removeLoader ? 0 : 391);
    }
}
