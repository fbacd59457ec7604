// The login dialog against the service pair and the Users table, its key filter, and the gate of
// the commands that need rights.
#include "DBLogin.h"
#include "Dialogs.h"
#include "Global.h"
#include "LoginGate.h"
#include "Main.h"
#include "TestDatabase.h"
#include "TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// PBKDF2-HMAC-SHA256 of "KESTRELFOX", salt a1b2c3d4e5f60718, 1000 rounds (computed outside the program).
const char *kServiceSetting =
    "QX:1000:a1b2c3d4e5f60718:f949da965e0f90a295bcc4483421c5c8cef4df05dd986a3b42572eaf83b323aa";
// Has to stay equal to the password in the "known" row that SetUp inserts, since the log test
// signs in with this constant and then searches the texts for it.
const QString kKnownPassword = QStringLiteral("Sup3rS3cretPW");

// A global, because Qt takes its message handler as a plain function pointer and Capture has no
// object in which to keep the lines.
QStringList CapturedLog;
void Capture(QtMsgType, const QMessageLogContext &, const QString &text) { CapturedLog << text; }

class Login : public ::testing::Test {
public:
    void SetUp() override
    {
        VX_REQUIRE_TEST_DATABASE();
        db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        // The table is emptied first, so the tests know exactly which users exist.
        ASSERT_TRUE(db->exec(TestDatabase::Main, "DELETE FROM Users"));
        // The columns are id, password, Technician and Administrative. The rows cover the four
        // combinations of the two flags.
        const char *rows[][4] = {{"admin", "Admin1", "true", "true"},
                                 {"tech", "Tech1", "true", "false"},
                                 {"clerk", "Clerk1", "false", "false"},
                                 {"Boss", "Boss1", "false", "true"},
                                 {"known", "Sup3rS3cretPW", "false", "true"}};
        for (auto &r : rows)
            ASSERT_TRUE(db->exec(TestDatabase::Main,
                                 "INSERT INTO Users (User_ID, Password, Technician, Administrative) VALUES (?, ?, ?, ?)",
                                 {r[0], r[1], QString(r[2]) == "true", QString(r[3]) == "true"}));
        settings = std::make_unique<ScopedPageDatabase>(*db);
        dlg = std::make_unique<TfrmDBLogin>();
    }
    void TearDown() override
    {
        // The dialog goes before the settings, and both go before db, which the fixture's
        // destructor frees later. Left to the destructor alone, settings would go before the
        // dialog.
        dlg.reset();
        settings.reset();
    }

    // Types into the two edits and presses OK, as a user would.
    void Submit(const QString &id, const QString &pw)
    {
        dlg->edtUserID->setText(id);
        dlg->edtPW->setText(pw);
        dlg->cb_OKClick();
    }

    // Has to stay above registry: members are built in the order of their declaration, and
    // registry asks this folder for its path.
    QTemporaryDir folder;
    ScopedEnv registry{"VANTRELIX_REGISTRY", folder.filePath("registry.ini").toLocal8Bit()};
    ScopedEnv service{TServiceLogin::Variable, kServiceSetting};
    ScriptedDialogs dialogs;
    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TfrmDBLogin> dlg;
    std::unique_ptr<ScopedPageDatabase> settings;
};

struct LoginCase {
    const char *name;
    const char *id;
    const char *pw;
    uint8_t result;
    int16_t level; // checked for LOGIN_OK only
    const char *message; // nullptr: no message
    // Runs after SetUp, with the dialog already built, and before the login is submitted.
    std::function<void(Login &)> arrange;
};

// Login is an ordinary fixture, so the parameter is added through WithParamInterface. That lets
// TEST_F and TEST_P share the same set-up.
class LoginTable : public Login, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTable, Verdict)
{
    const LoginCase &c = GetParam();
    // Whatever arrange changes has to be noticed when OK is pressed, since the dialog exists by
    // now.
    if (c.arrange)
        c.arrange(*this);
    Submit(c.id, c.pw);
    EXPECT_EQ(LoginResult, c.result);
    if (c.result == LOGIN_OK) {
        EXPECT_EQ(UserLevel, c.level);
    }
    if (c.message)
        EXPECT_TRUE(dialogs.saw(c.message)) << dialogs.texts().join('|').toStdString();
    else
        EXPECT_TRUE(dialogs.messages().empty()) << dialogs.texts().join('|').toStdString();
    // The edits are cleared when the dialog closes.
    EXPECT_TRUE(dlg->edtUserID->text().isEmpty());
    EXPECT_TRUE(dlg->edtPW->text().isEmpty());
}

// Wrong credentials give LOGIN_INVALID; a database that cannot answer gives LOGIN_CANCELLED, with
// a message just for the missing table. Spaces around the id and password do not matter. The
// service pair is accepted in small letters although its hash was made from capitals, while ids
// and passwords from Users have to match in case.
INSTANTIATE_TEST_SUITE_P(
    Users, LoginTable,
    ::testing::Values(
        LoginCase{"ServiceLowerCase", " qx ", "kestrelfox ", LOGIN_OK, UL_SERVICE, nullptr, {}},
        LoginCase{"ServiceWrongPassword", "qx", "kestrelfoy", LOGIN_INVALID, 0, nullptr, {}},
        LoginCase{"ServiceWithoutSetting", "qx", "kestrelfox", LOGIN_INVALID, 0, nullptr,
                  [](Login &) { qunsetenv(TServiceLogin::Variable); }},
        LoginCase{"TechnicianAndAdministrative", "admin", "Admin1", LOGIN_OK, UL_ADMINISTRATIVE, nullptr, {}},
        LoginCase{"Technician", " tech", "Tech1 ", LOGIN_OK, UL_TECHNICIAN, nullptr, {}},
        LoginCase{"Neither", "clerk", "Clerk1", LOGIN_OK, UL_USER, nullptr, {}},
        LoginCase{"IdInOtherCase", "boss", "Boss1", LOGIN_INVALID, 0, nullptr, {}},
        LoginCase{"PasswordInOtherCase", "Boss", "boss1", LOGIN_INVALID, 0, nullptr, {}},
        LoginCase{"DatabaseNotAvailable", "clerk", "Clerk1", LOGIN_CANCELLED, 0, nullptr,
                  [](Login &) { DatabaseAvailable = false; }},
        LoginCase{"DatabaseDown", "clerk", "Clerk1", LOGIN_CANCELLED, 0, nullptr,
                  [](Login &) {
                      // The address is the local machine and the port one where normally nothing
                      // listens, so the connection fails without reaching a real server.
                      DBSettings.ServerName = "127.0.0.1";
                      DBSettings.ServerPort = "1";
                  }},
        LoginCase{"UsersMissing", "clerk", "Clerk1", LOGIN_CANCELLED, 0, "could not be read",
                  [](Login &t) { ASSERT_TRUE(t.db->exec(TestDatabase::Main, "DROP TABLE Users")); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Login, KeyFilterHoldsForTypedAndPastedText)
{
    // Typing and pasting "a b!c" both leave "abc", without the space and the exclamation mark. The
    // inserted "?x*y" then loses its two signs, and "xy" lands behind the pasted text because the
    // cursor is at its end.
    for (QLineEdit *edit : {dlg->edtUserID, dlg->edtPW}) {
        edit->clear();
        QTest::keyClicks(edit, "a b!c");
        EXPECT_EQ(edit->text(), "abc") << edit->objectName().toStdString();
        edit->clear();
        QApplication::clipboard()->setText("a b!c");
        edit->paste();
        edit->insert("?x*y"); // any other insertion is judged the same way
        EXPECT_EQ(edit->text(), "abcxy") << edit->objectName().toStdString();
    }
    // The refused characters do not form one range: the backquote is refused, while its ASCII
    // neighbours, the underscore and the small a, are accepted in the list below.
    for (char c : std::string(" !\"'*,?`{|}~"))
        EXPECT_FALSE(TfrmDBLogin::KeyAccepted(QChar(c))) << c;
    for (char c : std::string("#$%&()+-./09:;<=>@AZ[\\]^_az"))
        EXPECT_TRUE(TfrmDBLogin::KeyAccepted(QChar(c))) << c;
}

TEST_F(Login, PasswordReachesNoTextOrLog)
{
    CapturedLog.clear();
    // The handler is replaced just for the three logins and put back before the checks, so that
    // gtest's own run is not captured any longer than needed.
    const QtMessageHandler previous = qInstallMessageHandler(Capture);
    // The three logins take different paths: a success, an unknown user, and a query that fails
    // because its table is gone. The last one brings database error texts into the search.
    Submit("known", kKnownPassword);
    EXPECT_EQ(LoginResult, LOGIN_OK);
    Submit("nobody", kKnownPassword);
    ASSERT_TRUE(db->exec(TestDatabase::Main, "DROP TABLE Users"));
    Submit("known", kKnownPassword);
    qInstallMessageHandler(previous);
    // The log lines and the texts shown to the user are searched together, so a leak by either way
    // fails the test.
    for (const QString &line : CapturedLog + dialogs.texts())
        EXPECT_FALSE(line.contains(kKnownPassword)) << line.toStdString();
    EXPECT_TRUE(dlg->edtPW->text().isEmpty());
}

// The gate through the main window, with the real dialog shown modally.
class Gate : public Login {
protected:
    void SetUp() override
    {
        Login::SetUp();
        // A skip or a fatal failure inside Login::SetUp returns from that function alone. Without
        // this check the main window would be built with no test database behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The main window brings its own login dialog, frmDBLogin, and that is the one AnswerLogin
        // fills in.
        dlg.reset();
        main = std::make_unique<TfrmMain>();
        GlobalVars = new TGlobalVars(main.get());
        // The two handlers just count, so a test sees whether the gate let a command through
        // without the real dialogs opening.
        main->OnOptionsAllowed = [this] { ++optionsOpened; };
        main->OnNetworkDockSetupAllowed = [this] { ++dockSetupOpened; };
    }
    void TearDown() override
    {
        main.reset();
        // The flag is global and some tests set it; left on, it would keep the login dialog away
        // from the tests that follow.
        SupressLoginFlag = false;
        Login::TearDown();
    }
    // Answers the next login: a user and password, or nullptr for the close box.
    void AnswerLogin(const char *id, const char *pw)
    {
        // Has to be queued before the command is clicked: the click blocks in the modal dialog,
        // whose event loop then fires this timer. One call answers one dialog.
        QTimer::singleShot(0, main.get(), [this, id, pw] {
            TfrmDBLogin *d = main->frmDBLogin;
            if (!id) {
                d->close();
                return;
            }
            // The text arrives as key presses and so passes the key filter; an id or password with
            // a refused character would not arrive whole.
            QTest::keyClicks(d->edtUserID, id);
            QTest::keyClicks(d->edtPW, pw);
            d->cb_OK->click();
        });
    }
    std::unique_ptr<TfrmMain> main;
    int optionsOpened = 0;
    int dockSetupOpened = 0;
};

// options and dockSetup tell whether this user's level may open the command.
struct GateCase {
    const char *id;
    const char *pw;
    int16_t level;
    bool options;
    bool dockSetup;
};

class GateTable : public Gate, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GateTable, OptionsAndNetworkDockSetup)
{
    const GateCase &c = GetParam();
    AnswerLogin(c.id, c.pw);
    main->Options1Click();
    EXPECT_EQ(UserLevel, c.level);
    EXPECT_EQ(optionsOpened, c.options ? 1 : 0);
    EXPECT_EQ(dialogs.saw(GateTexts::OptionsRefused()), !c.options);
    // Both commands refuse with the same text, so the messages of the first have to be cleared
    // before the second is judged.
    dialogs.clear();
    // The second command asks for a login again, so it needs an answer of its own.
    AnswerLogin(c.id, c.pw);
    main->mnuNetworkDockSetup1Click();
    EXPECT_EQ(dockSetupOpened, c.dockSetup ? 1 : 0);
    EXPECT_EQ(dialogs.saw(GateTexts::OptionsRefused()), !c.dockSetup);
}

// The technician is the row that tells the two commands apart: options open, network dock setup is
// refused.
INSTANTIATE_TEST_SUITE_P(Levels, GateTable,
                         ::testing::Values(GateCase{"clerk", "Clerk1", UL_USER, false, false},
                                           GateCase{"tech", "Tech1", UL_TECHNICIAN, true, false},
                                           GateCase{"admin", "Admin1", UL_ADMINISTRATIVE, true, true},
                                           GateCase{"qx", "kestrelfox", UL_SERVICE, true, true}));

TEST_F(Gate, InvalidLoginShowsItsMessage)
{
    AnswerLogin("boss", "Boss1");
    main->Options1Click();
    EXPECT_EQ(optionsOpened, 0);
    // The list is compared whole, so the invalid login must show this one message and no refusal
    // after it.
    EXPECT_EQ(dialogs.texts(), QStringList{GateTexts::Invalid()});
}

TEST_F(Gate, CloseBoxAfterASuccessDoesNothing)
{
    AnswerLogin("admin", "Admin1");
    main->Options1Click();
    ASSERT_EQ(optionsOpened, 1);
    // The close box is pressed after a login that succeeded. The earlier rights must not carry
    // over: the count stays at 1, and a cancelled login gives no refusal message.
    AnswerLogin(nullptr, nullptr);
    main->Options1Click();
    EXPECT_EQ(LoginResult, LOGIN_CANCELLED);
    EXPECT_EQ(optionsOpened, 1);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(Gate, ShopModeAndSuppressedLoginSkipTheDialog)
{
    // This is a trap: a modal dialog would run an event loop and fire the timer. If no loop runs,
    // the timer goes unused, because it is bound to main and is dropped with it.
    QTimer::singleShot(0, main.get(), [] { ADD_FAILURE() << "a dialog was shown"; });
    GlobalVars->Options.SoftwareType = ST_SHOP;
    main->Options1Click();
    main->mnuNetworkDockSetup1Click();
    GlobalVars->Options.SoftwareType = ST_NORMAL;
    SupressLoginFlag = true;
    main->Options1Click();
    main->mnuNetworkDockSetup1Click();
    // Each command ran twice, once in shop mode and once with the login suppressed, and was let
    // through both times.
    EXPECT_EQ(optionsOpened, 2);
    EXPECT_EQ(dockSetupOpened, 2);
    EXPECT_EQ(UserLevel, UL_ADMINISTRATIVE);
    EXPECT_FALSE(main->frmDBLogin->isVisible());
}

TEST_F(Gate, NetworkDockSetupLeavesTheStatusBarInTheButtonColour)
{
    SupressLoginFlag = true;
    const QColor buttonFace = QApplication::palette().color(QPalette::Button);
    // Red makes the status bar differ from the button colour beforehand, so the change can be
    // seen.
    QPalette red = main->stbAction->palette();
    red.setColor(QPalette::Window, Qt::red);
    main->stbAction->setPalette(red);
    QColor whileOpen;
    // Takes the colour while the setup is open. It has to be red still, which shows that the
    // colour is reset after the handler returns and not before.
    main->OnNetworkDockSetupAllowed = [&] { whileOpen = main->stbAction->palette().color(QPalette::Window); };
    main->mnuNetworkDockSetup1Click();
    EXPECT_EQ(whileOpen, QColor(Qt::red));
    EXPECT_EQ(main->stbAction->palette().color(QPalette::Window), buttonFace);
}

// With VANTRELIX_SCREENSHOT_DIR set, the dialog is saved there as login.png (docs/login.png).
TEST(LoginScreenshot, AsItFirstAppears)
{
    TfrmDBLogin dlg;
    dlg.show();
    QTest::keyClicks(dlg.edtUserID, "demo");
    QTest::keyClicks(dlg.edtPW, "DEMO-1");
    waitUntil([&] { return dlg.isVisible(); }, 1000);
    // The condition is never true, so the call waits out its whole time limit.
    waitUntil([] { return false; }, 200); // let the first paint land
    const QPixmap shot = dlg.grab();
    ASSERT_FALSE(shot.isNull());
    const QByteArray dir = qgetenv("VANTRELIX_SCREENSHOT_DIR");
    // Without the variable no picture is written, but the title and the password echo are still
    // checked.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath("login.png"), "PNG"));
    }
    EXPECT_EQ(dlg.windowTitle(), "Security Login");
    EXPECT_EQ(dlg.edtPW->echoMode(), QLineEdit::Password);
}

TEST(LoginGate, UnfilledLoginAnswersCancelled)
{
    ScriptedDialogs dialogs;
    // ShowLoginDialog is global, so the value is kept and put back for the tests that follow. The
    // checks in between are EXPECT, which carry on after a failure and so reach the last line.
    const auto saved = ShowLoginDialog;
    ShowLoginDialog = nullptr;
    // These are the leftovers of an earlier successful login. The level is among those allowed, so
    // a gate that looked at the old values would answer yes; it has to set the result to cancelled
    // and refuse without a message.
    LoginResult = LOGIN_OK;
    UserLevel = UL_SERVICE;
    EXPECT_FALSE(LoginGateAllows({UL_ADMINISTRATIVE, UL_SERVICE}, GateTexts::DockConfigRefused()));
    EXPECT_EQ(LoginResult, LOGIN_CANCELLED);
    EXPECT_TRUE(dialogs.messages().empty());
    ShowLoginDialog = saved;
}

} // namespace
