/*
 * Runs the built simulator as a separate process and judges it from outside. The first test
 * prepares a registry file and environment, waits for the program's "PTY" line, then brings a
 * TSolvane online and finds the type, firmware and variant given on the command line. The second
 * passes arguments that must be refused with exit code 2.
 */
#include "Clock.h"
#include "Dialogs.h"
#include "QelLink.h"
#include "Solvane.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The simulator program as a demo runs it: an instrument behind a pty that the PC reaches through
// the IrCOMM port named in the registry, and one in a dock on a loopback address.
namespace {

QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/../vantrelix-instrsim"); }

bool waitForLine(QProcess &p, const QByteArray &start, QByteArray &line)
{
    // Takes whole lines only and drops those before the match. Lines after it stay unread in the
    // process, so the test can still count them at the end.
    return waitUntil(
        [&] {
            while (p.canReadLine()) {
                line = p.readLine().trimmed();
                if (line.startsWith(start))
                    return true;
            }
            return false;
        },
        10000);
}

} // namespace

TEST(InstrsimProgram, ServesAnInstrumentBehindAPty)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile reg(dir.filePath("registry.ini"));
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    // The port name has to match in two places: the registry says COM6, and --link below puts the
    // pty under that name in the directory used as serial root.
    reg.write("[HKEY_LOCAL_MACHINE\\Software\\PIE_IrDA Infrared\\1.0\\Parameters]\nIrComm=COM6\n");
    reg.close();
    ScopedEnv registry("VANTRELIX_REGISTRY", reg.fileName().toLocal8Bit());
    ScopedEnv irda("VANTRELIX_IRDA_ROOT", dir.filePath("none").toLocal8Bit());
    ScopedEnv serial("VANTRELIX_SERIAL_ROOT", dir.path().toLocal8Bit());
    ScriptedDialogs dialogs;
    ScopedClockScale fast(0.2);

    QProcess sim;
    EndWithTest(sim);
    sim.start(program(), {"--pty", "--link", dir.filePath("COM6"), "--type", "10", "--firmware", "7.6", "--variant",
                          "P", "--fault", "VFL:silence"});
    QByteArray line;
    ASSERT_TRUE(waitForLine(sim, "PTY ", line)) << sim.readAllStandardError().toStdString();

    TQelLink link;
    TSolvane solvane;
    solvane.setQelLink(&link);
    solvane.setTimeOut(1);
    solvane.GoOnline(true);
    ASSERT_TRUE(waitUntil([&] { return solvane.OnLine(); }, 10000));
    EXPECT_EQ(solvane.InstrumentTypeCode, 10);
    EXPECT_EQ(solvane.FirmwareVersionText, QString("7.6"));
    EXPECT_EQ(solvane.FlashVariant, 'P');
    // The silenced request is repeated without bothering the user.
    EXPECT_TRUE(dialogs.messages().empty());

    // Ended before its output is read, so that the count below covers all of it.
    sim.terminate();
    ASSERT_TRUE(sim.waitForFinished(5000));
    const QByteArray out = sim.readAllStandardOutput();
    EXPECT_EQ(out.count("REQUEST VFL"), 2); // the silent first one was asked again
    EXPECT_TRUE(sim.readAllStandardError().isEmpty());
}

TEST(InstrsimProgram, RefusesWhatItCannotPlay)
{
    for (const QStringList &args : {QStringList{"--pty", "--type", "8"}, QStringList{"--type", "9"},
                                    QStringList{"--pty", "--fault", "VFL:explode"}}) {
        QProcess sim;
        EndWithTest(sim);
        sim.start(program(), args);
        // exitCode() is valid only after the process has ended. A program that accepted its
        // arguments and went on serving would be caught here.
        ASSERT_TRUE(sim.waitForFinished(10000));
        EXPECT_EQ(sim.exitCode(), 2) << args.join(' ').toStdString();
    }
}
