// Signing in: the password digest against published PBKDF2 vectors, and a
// user signed in to a company file with the right, a wrong or no password,
// as the batch (a given password) and the window (asked, asked again) do it.

#include "support/recordinginteraction.h"
#include "core/messagecodes.h"
#include "core/password.h"
#include "data/database.h"
#include "schema.h"
#include "session/session.h"
#include "session/signin.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers the password prompts from a queue, front first; "" once it is empty.
class QueuedPasswords : public RecordingInteraction
{
public:
    // Consumed from the front as prompts are answered. A test may queue more than the sign-in
    // should ask for, to show that the surplus stays unused.
    QStringList answers;
    // Each prompt text in order, so its size is the number of times a password was asked for.
    QStringList prompts;
    // The prompt is recorded before the queue is looked at, so a prompt that finds no answer left
    // still counts. The null string returned then plays the part of a user who cancels.
    QString askPassword(QWidget *, const QString &prompt) override
    {
        prompts << prompt;
        return answers.isEmpty() ? QString() : answers.takeFirst();
    }
};

// Mixes a space, a semicolon, Chinese characters and a digit, so hashing and checking have to
// carry more than plain ASCII letters. It serves both as the password behind zhang's digest and as
// the raw text stored for plain.
const QString rightPassword = QStringLiteral("Zhang san;密码 1");

} // namespace

// The tests share one SQLite file, written once by initTestCase and only signed in to afterwards.
// Each sign-in gets a new Session and its own CompanyDb from openCompany, so no state passes from
// one row to the next.
class TestSignIn : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set in initTestCase, and needed by openCompany. The file goes away with m_dir.
    QString m_file;

    // Opens the fixture file anew and hands the caller sole ownership, which the tests pass
    // straight on to signInUser. A failure ends the program through qFatal, because QVERIFY
    // returns without a value and can't be used in a function that has a result.
    std::unique_ptr<CompanyDb> openCompany()
    {
        QString error;
        auto db = std::make_unique<CompanyDb>();
        if (!db->open(*DbTarget::parse(m_file, &error), QString(), &error))
            qFatal("fixture database: %s", qPrintable(error));
        return db;
    }

private slots:
    // Qt Test runs this once before the other slots and skips them if it fails, so the tests can
    // rely on the schema and the four users being there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("company.db"));
        {
            // The connection and its query live in this inner block so that both are destroyed
            // before removeDatabase is called. Qt warns of a connection still in use if a
            // QSqlDatabase or QSqlQuery outlives that call.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(m_file);
            QVERIFY(db.open());
            QString error;
            QVERIFY2(CompanySchema::create(db, CompanySchema::Engine::SQLite, &error), qPrintable(error));
            QSqlQuery q(db);
            // Four values are bound by position around a fixed 1 in the fourth column: user id,
            // user name, permission flags and stored password text. The lists below must keep that
            // order.
            QVERIFY(q.prepare(QStringLiteral("insert into SYSUSER values (?, ?, ?, 1, ?)")));
            // One user for each state of the stored text: a proper digest of 1000 iterations,
            // nothing, raw text, and a digest with a huge count. The last has 43 letters and one
            // padding sign, 44 Base64 characters or 32 bytes, which is the length of a SHA-256
            // digest, so its length gives no reason to refuse it.
            const QList<QVariantList> users = {
                {QStringLiteral("zhang"), QStringLiteral("张三"), 0x7F, PasswordHash::make(rightPassword, 1000)},
                {QStringLiteral("nopw"), QStringLiteral("无密码"), 0x7F, QStringLiteral("")},
                // Stored as it was typed: not a digest, and never taken as the password.
                {QStringLiteral("plain"), QStringLiteral("明文"), 0x7F, rightPassword},
                // A count no sign-in should spend seconds on (a made-up digest: nothing computes it).
                {QStringLiteral("slow"), QStringLiteral("慢"), 0x7F,
                 QStringLiteral("pbkdf2-sha256$10000000$MDEyMzQ1Njc4OWFiY2RlZg==$") + QString(43, u'A') + u'='},
            };
            // The statement is prepared once and run for each user. Every pass binds all four
            // positions again, so nothing stays over from the previous row.
            for (const QVariantList &u : users) {
                for (int i = 0; i < u.size(); ++i)
                    q.bindValue(i, u.at(i));
                QVERIFY(q.exec());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }

    // There is no length column: the number of hex digits decides how many bytes are derived. A
    // new row needs lower-case hex, as toHex() writes it.
    void pbkdf2_matchesPublishedVectors_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("hex");
        QTest::newRow("one iteration") << QByteArray("password") << QByteArray("salt") << 1
                                       << QByteArray("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("4096 iterations") << QByteArray("password") << QByteArray("salt") << 4096
                                         << QByteArray("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        // Longer than one digest: the second block carries on.
        QTest::newRow("two blocks") << QByteArray("passwd") << QByteArray("salt") << 1
                                    << QByteArray("55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
                                                  "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
        // 80 hex digits are 40 bytes: one full block of 32 and the first 8 bytes of a second, so
        // this row checks that the last block is cut to length.
        QTest::newRow("long password and salt, 40 bytes")
            << QByteArray("passwordPASSWORDpassword") << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096
            << QByteArray("348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9");
    }
    void pbkdf2_matchesPublishedVectors()
    {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, iterations);
        QFETCH(QByteArray, hex);
        // Two hex digits make one byte, so 64 digits ask for 32 bytes and 128 digits for 64.
        QCOMPARE(PasswordHash::pbkdf2Sha256(password, salt, iterations, int(hex.size() / 2)).toHex(), hex);
    }

    void digest_saltedAndChecked()
    {
        // No salt is passed, so make() has to choose one itself, and two calls for the same
        // password must give different texts.
        const QString a = PasswordHash::make(rightPassword, 1000);
        const QString b = PasswordHash::make(rightPassword, 1000);
        QVERIFY2(a != b, "two digests of one password share their salt");
        QVERIFY2(!a.contains(rightPassword), qPrintable(a));
        // Both digests have to match although their texts differ, so verify() must work from the
        // salt kept in the stored text. Comparing against a newly made digest would fail.
        QCOMPARE(PasswordHash::verify(rightPassword, a), PasswordHash::Check::Match);
        QCOMPARE(PasswordHash::verify(rightPassword, b), PasswordHash::Check::Match);
        // A trailing space makes another password: input is not trimmed before the check.
        QCOMPARE(PasswordHash::verify(rightPassword + u' ', a), PasswordHash::Check::Mismatch);
        // A null password against a readable digest is a Mismatch. Malformed is kept for faults in
        // the stored text.
        QCOMPARE(PasswordHash::verify(QString(), a), PasswordHash::Check::Mismatch);
    }

    // Each row but the first two starts from one good digest and spoils a single part of it, so a
    // failing row points at the check that let it through.
    void digest_malformedIsNeverAMatch_data()
    {
        QTest::addColumn<QString>("stored");
        // The salt is given here, so the digest is the same in every run.
        const QString good = PasswordHash::make(QStringLiteral("x"), 10, QByteArray("0123456789abcdef"));
        // Splitting at the dollar sign gives scheme, iterations, salt and digest, in that order.
        // The rows below put them together again with one replaced.
        const QStringList parts = good.split(u'$');
        QTest::newRow("empty") << QString();
        QTest::newRow("the password itself") << QStringLiteral("x");
        // replace() changes the string it is called on, so it works on a copy and leaves the good
        // digest as it was.
        QTest::newRow("another scheme") << QString(good).replace(QStringLiteral("sha256"), QStringLiteral("sha1"));
        QTest::newRow("no iterations") << QStringList{parts[0], QStringLiteral("0"), parts[2], parts[3]}.join(u'$');
        QTest::newRow("too many iterations") << QStringList{parts[0], QStringLiteral("99999999"), parts[2], parts[3]}.join(u'$');
        // Only just too high, where the row before is far off. No ceiling is passed when the rows
        // are checked, so the default one has to refuse 1000001.
        QTest::newRow("above the ceiling") << QStringList{parts[0], QStringLiteral("1000001"), parts[2], parts[3]}.join(u'$');
        QTest::newRow("empty salt") << QStringList{parts[0], parts[1], QString(), parts[3]}.join(u'$');
        // 20 Base64 characters hold 15 bytes, less than the 32 of a SHA-256 digest. Comparing only
        // the bytes present would make a shortened digest easier to match.
        QTest::newRow("short digest") << QStringList{parts[0], parts[1], parts[2], parts[3].left(20)}.join(u'$');
        QTest::newRow("not base64") << QStringList{parts[0], parts[1], QStringLiteral("@@@@"), parts[3]}.join(u'$');
        QTest::newRow("a part more") << good + QStringLiteral("$x");
    }
    // The password tried is the one the good digest was made from, so a refusal can only come from
    // the stored text. readable() and verify() have to agree on it.
    void digest_malformedIsNeverAMatch()
    {
        QFETCH(QString, stored);
        QVERIFY(!PasswordHash::readable(stored));
        QCOMPARE(PasswordHash::verify(QStringLiteral("x"), stored), PasswordHash::Check::Malformed);
    }

    // The batch: one given password, or none and nothing to ask on.
    void givenPassword_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code"); // the message shown, "" for none
        QTest::newRow("right") << "zhang" << rightPassword << int(SignInStatus::SignedIn) << "";
        QTest::newRow("user in another case") << "ZHANG" << rightPassword << int(SignInStatus::SignedIn) << "";
        QTest::newRow("wrong") << "zhang" << QStringLiteral("zhang") << int(SignInStatus::WrongPassword)
                               << MessageCode::PasswordWrong;
        // A null password counts as none given. The queue has no answers in this test, so the
        // prompt yields nothing either.
        QTest::newRow("none given, none answered") << "zhang" << QString() << int(SignInStatus::NoPasswordGiven)
                                                   << MessageCode::PasswordNotGiven;
        // Empty password and empty stored text are equal as strings, yet this must not sign in.
        QTest::newRow("no digest stored") << "nopw" << QStringLiteral("") << int(SignInStatus::NoPasswordStored)
                                          << MessageCode::PasswordNotSet;
        QTest::newRow("the stored text typed") << "plain" << rightPassword << int(SignInStatus::NoPasswordStored)
                                               << MessageCode::PasswordNotSet;
        QTest::newRow("unknown user") << "li" << rightPassword << int(SignInStatus::UnknownUser)
                                      << MessageCode::UnknownUser;
        // The status is NoPasswordStored, not WrongPassword: a digest over the ceiling is treated
        // like a missing one and not as a failed comparison.
        QTest::newRow("digest past the ceiling") << "slow" << rightPassword << int(SignInStatus::NoPasswordStored)
                                                 << MessageCode::PasswordNotSet;
    }
    void givenPassword()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(QString, code);
        Session session;
        auto ui = std::make_unique<QueuedPasswords>();
        // The session takes ownership of the interaction, so this plain pointer is kept to read
        // the messages afterwards. It is valid while the session lives and keeps that interaction.
        QueuedPasswords *asked = ui.get();
        session.setInteraction(std::move(ui));
        QCOMPARE(int(signInUser(session, openCompany(), user, password)), status);
        QStringList codes;
        for (const auto &m : asked->messages)
            codes << m.code;
        // An empty code stands for no message and must become an empty list. A list holding one
        // empty string would not equal it.
        QCOMPARE(codes, code.isEmpty() ? QStringList() : QStringList{code});
        if (status == int(SignInStatus::SignedIn)) {
            QVERIFY2(session.database() && session.database()->isOpen(), "signed in without the database");
            // Both rows that sign in are for zhang, so the name and flags can be fixed here. A new
            // successful row for another user would need them as columns.
            QCOMPARE(session.user().userName(), QStringLiteral("张三"));
            QCOMPARE(session.user().permissionFlags(), quint8(0x7F));
        } else {
            // Refused: nothing of the company is left to use.
            QVERIFY(!session.database());
            QCOMPARE(session.user().permissionFlags(), quint8(0));
            QVERIFY(session.user().userId().isEmpty());
        }
    }

    // The host's setting moves the ceiling either way.
    void iterationCeiling_followsTheHostSetting()
    {
        const QString digest = PasswordHash::make(QStringLiteral("x"), 1000, QByteArray("0123456789abcdef"));
        // The ceiling itself is allowed: 1000 iterations pass at 1000 and are Malformed at 999.
        QCOMPARE(PasswordHash::verify(QStringLiteral("x"), digest, 1000), PasswordHash::Check::Match);
        QCOMPARE(PasswordHash::verify(QStringLiteral("x"), digest, 999), PasswordHash::Check::Malformed);
        // section() from the third part on keeps the good salt and digest, so only the count is
        // changed. It must stay unreadable even when the caller's ceiling is one above
        // MaxIterations.
        QVERIFY(!PasswordHash::readable(QStringLiteral("pbkdf2-sha256$10000001$") + digest.section(u'$', 2),
                                        PasswordHash::MaxIterations + 1));
        // The same limit through a whole sign-in. Zhang's digest has 1000 iterations, so 999 gives
        // NoPasswordStored and 1000 signs in. The settings have to be in the session before
        // signInUser is called.
        for (const int ceiling : {999, 1000}) {
            Session session;
            session.setInteraction(std::make_unique<QueuedPasswords>());
            HostSettings settings;
            settings.maxPasswordIterations = ceiling;
            session.setSettings(settings);
            QCOMPARE(signInUser(session, openCompany(), QStringLiteral("zhang"), rightPassword),
                     ceiling < 1000 ? SignInStatus::NoPasswordStored : SignInStatus::SignedIn);
        }
    }

    // The window: no password given, so it is asked for; a wrong one is
    // refused with its message and asked again, up to the attempts allowed.
    void askedPassword_data()
    {
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QStringList>("codes");
        const QString wrong = MessageCode::PasswordWrong;
        QTest::newRow("right at once") << QStringList{rightPassword} << int(SignInStatus::SignedIn) << 1 << QStringList{};
        QTest::newRow("wrong, then right") << QStringList{QStringLiteral("no"), rightPassword}
                                           << int(SignInStatus::SignedIn) << 2 << QStringList{wrong};
        // The right password waits in fourth place but must never be asked for: three attempts are
        // allowed, so the third wrong one ends the sign-in.
        QTest::newRow("wrong three times") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), rightPassword}
                                           << int(SignInStatus::WrongPassword) << 3 << QStringList{wrong, wrong, wrong};
        // The second prompt finds the queue empty. It counts as a prompt, ends the asking with one
        // attempt left, and adds its own message after the one for the wrong password.
        QTest::newRow("wrong, then cancelled") << QStringList{QStringLiteral("no")} << int(SignInStatus::NoPasswordGiven) << 2
                                               << QStringList{wrong, QString(MessageCode::PasswordNotGiven)};
    }
    void askedPassword()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, status);
        QFETCH(int, prompts);
        QFETCH(QStringList, codes);
        Session session;
        auto ui = std::make_unique<QueuedPasswords>();
        QueuedPasswords *asked = ui.get();
        asked->answers = answers;
        session.setInteraction(std::move(ui));
        // The null password makes signInUser ask, and the last argument allows three attempts.
        QCOMPARE(int(signInUser(session, openCompany(), QStringLiteral("zhang"), QString(), 3)), status);
        QCOMPARE(asked->prompts.size(), prompts);
        // first() needs a non-empty list. The count compared just before ensures that, as every
        // row expects at least one prompt.
        QVERIFY2(asked->prompts.first().contains(QStringLiteral("zhang")), qPrintable(asked->prompts.first()));
        QStringList shown;
        for (const auto &m : asked->messages) {
            shown << m.code;
            QVERIFY2(!m.text.contains(rightPassword), "a message shows the password");
        }
        // Compares the order as well as the number of messages.
        QCOMPARE(shown, codes);
        QCOMPARE(session.database() != nullptr, status == int(SignInStatus::SignedIn));
    }
};

// Runs on a QCoreApplication, without a display, which is enough because QueuedPasswords answers
// in place of a dialog. The moc include below is needed since the Q_OBJECT class is defined in
// this source file.
QTEST_GUILESS_MAIN(TestSignIn)
#include "tst_signin.moc"
