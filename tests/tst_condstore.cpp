// Saved conditions: exactly the listed keys, per user and report, restored at
// start; a damaged store file is set aside once and the defaults hold.

#include "condition/vedrin4o.h"
#include "core/utils.h"
#include "forms/conditionstore.h"
#include "session/session.h"
#include "support/formhost.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Creates the parent folder first, so a test can place a store file before a save has made the
// user's folder.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY2 returns from this helper alone: after a failed open the test is marked failed, but
    // the caller's body goes on with its next line.
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(bytes);
}

// A file that can't be opened yields a marker text instead of an empty array, so a comparison
// tells a missing file from an empty one.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Watches a FIFO while the test's own thread touches it: when that thread is
// still stuck after a few seconds (in an open() that waits for a writer, or
// for a reader), the watch opens the other end once to let it go on, and
// says so: the test then fails instead of hanging.
class FifoWatch
{
public:
    explicit FifoWatch(const QString &fifo) : m_fifo(QFile::encodeName(fifo))
    {
        // The thread starts in the constructor body, when the lock, the condition and the flags it
        // uses are already initialised.
        m_thread = std::thread([this] {
            std::unique_lock lock(m_lock);
            // The predicate covers both orders: if finish() ran before this wait began, it returns
            // at once, and a spurious wakeup doesn't end the five seconds early. Returning here
            // leaves m_hadToRelease false.
            if (m_done.wait_for(lock, std::chrono::seconds(5), [this] { return m_finished; }))
                return;
            m_hadToRelease = true;
            // Releasing is repeated because the watched thread may get out of one open() and block
            // in the next. The lock is held here, so m_finished can't change during a round, only
            // in the wait at its end.
            for (int i = 0; i < 50 && !m_finished; ++i) {
                // Both ends are tried because the watch doesn't know which one is missing. With
                // O_NONBLOCK neither open() can block the watch itself: opening for writing fails
                // at once when there is no reader, and opening for reading succeeds at once.
                for (const int mode : {O_WRONLY | O_NONBLOCK, O_RDONLY | O_NONBLOCK}) {
                    const int fd = ::open(m_fifo.constData(), mode);
                    if (fd >= 0) {
                        ::usleep(100000);
                        ::close(fd);
                    }
                }
                // This wait gives up the lock, which lets finish() set the flag. Without it
                // finish() would stay blocked until all 50 rounds were over.
                m_done.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_finished; });
            }
        });
    }
    // True when the watched calls needed the other end to go on.
    bool finish()
    {
        {
            // The flag changes under the lock, so the watch can't test it, find it false and then
            // miss the notification before it sleeps.
            const std::lock_guard lock(m_lock);
            m_finished = true;
        }
        m_done.notify_all();
        // The join comes before the result is read, so a release still under way is counted. It
        // also leaves the thread not joinable, so a second finish() would throw from join(); call
        // it once.
        m_thread.join();
        return m_hadToRelease;
    }
    // A failing QVERIFY returns from the test before finish() is reached. Destroying a std::thread
    // that is still joinable ends the whole program, so the join is made up for here.
    ~FifoWatch()
    {
        if (m_thread.joinable())
            finish();
    }

private:
    QByteArray m_fifo;
    std::mutex m_lock;
    std::condition_variable m_done;
    // Read and written only with m_lock held.
    bool m_finished = false;
    std::atomic<bool> m_hadToRelease = false;
    std::thread m_thread;
};

// lstat() looks at the entry without opening it, so the check can't block on a FIFO, and a link to
// a FIFO doesn't count as one. A missing path gives false.
bool isFifo(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// slot of the same name. The host() helper stays outside the slots section so that it isn't run as
// a test. Tests that write files do so in a temporary folder of their own, so they don't depend on
// each other's order.
class TestCondStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<FormHost> host(const QString &folder, const QString &user)
    {
        // Two hosts made over the same folder stand for two runs of the program: they share
        // nothing here but the files. An empty folder leaves the choice to the default location,
        // which defaultFolder_isTheHostsConfigFolder relies on.
        HostSettings s;
        s.conditionDir = folder;
        auto h = FormHost::make(s);
        // The user is set before a form is made on this host, because the path of the store file
        // contains the user's name.
        h->session->setUser(UserRights::unrestrictedUser(user));
        return h;
    }

private slots:
    void initTestCase()
    {
        // Test mode moves the standard locations away from the real user's settings; the default
        // folder test asks for one of them.
        QStandardPaths::setTestModeEnabled(true);
        // The refusal texts and error wordings that the tests look for are English, so the
        // language is fixed before the first host is made.
        qputenv("REPORTHOST_LANG", "en");
    }

    // The first form and its host are destroyed at the end of the inner block, so what the second
    // form shows can have come only from the file. The values differ from the defaults, otherwise
    // a restore that did nothing would pass.
    void saveThenStart_restoresListedKeys()
    {
        QTemporaryDir dir;
        {
            auto h = host(dir.path(), QStringLiteral("admin"));
            Toptvedrin4 form(&h->owner);
            form.edYM01->setText(QStringLiteral("2025/01"));
            form.edYM02->setText(QStringLiteral("2025/06"));
            form.edEmployee01->setText(QStringLiteral("S001"));
            form.edEmployee02->setText(QStringLiteral("S050"));
            form.rgOrder->setItemIndex(2);
            form.chkShow->setChecked(false);
            form.spTop->setText(QStringLiteral("25"));
            form.edtSigninID->setText(QStringLiteral("SG1"));
            // This control exists but its key isn't listed, so the text must be gone after the
            // restart, while edtSigninID beside it comes back.
            form.edtSignin->setText(QStringLiteral("not in the list"));
            QVERIFY(form.saveConditions());
        }
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        QCOMPARE(form.edYM01->Text(), QStringLiteral("2025/01"));
        QCOMPARE(form.edYM02->Text(), QStringLiteral("2025/06"));
        QCOMPARE(form.edEmployee01->Text(), QStringLiteral("S001"));
        QCOMPARE(form.edEmployee02->Text(), QStringLiteral("S050"));
        QCOMPARE(form.rgOrder->ItemIndex(), 2);
        QVERIFY(!form.chkShow->Checked());
        QVERIFY(!form.spTop->Enabled()); // the check box's handler ran on restore
        // The field is disabled by the restored check box and must still get its saved text.
        QCOMPARE(form.spTop->Text(), QStringLiteral("25"));
        QCOMPARE(form.edtSigninID->Text(), QStringLiteral("SG1"));
        QCOMPARE(form.edtSignin->Text(), QString());
        QVERIFY(h->ui->messages.isEmpty());

        // Exactly the ten keys are in the file, under this user and report.
        QFile f(form.conditionFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QJsonObject values = QJsonDocument::fromJson(f.readAll()).object().value("values").toObject();
        // Eight listed conditions were set above and ten are expected: listed ones that the user
        // left alone are saved too.
        QCOMPARE(values.keys().size(), 10);
        QVERIFY(form.conditionFile().contains(QStringLiteral("/admin/Toptvedrin4.json")));

        // Another user starts from the defaults.
        auto other = host(dir.path(), QStringLiteral("clerk"));
        // This host uses the same folder as the admin's, so only the user part of the path keeps
        // the two apart. The admin saved 2 and 25; the clerk must see 0 and 10.
        Toptvedrin4 fresh(&other->owner);
        QVERIFY(fresh.Start());
        QCOMPARE(fresh.rgOrder->ItemIndex(), 0);
        QCOMPARE(fresh.spTop->Text(), QStringLiteral("10"));
    }

    void loadCorruptFile_keepsDefaults()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        const QString file = form.conditionFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The JSON breaks off inside a string, as after an interrupted write. The half value
        // 2025/0 must not reach the field.
        f.write("{\"values\": {\"edYM01.Text\": \"2025/0");
        // Closing flushes the bytes; until then Start() could find an empty file.
        f.close();
        QVERIFY(form.Start());
        // Masked at start: the empty field shows only its separator.
        QCOMPARE(TransDateIn(form.edYM01->Text(), form.DateFlag, form.DateSeparator), QString());
        QCOMPARE(form.spTop->Text(), QStringLiteral("10"));
        QCOMPARE(h->ui->messages.size(), 1);
        // Damage has its own code, different from the 900000012 of a file that can't be read at
        // all.
        QCOMPARE(h->ui->messages.first().code, QStringLiteral("900000001"));
        QVERIFY(!QFile::exists(file)); // set aside, not left to fail again
        const QStringList aside = QDir(QFileInfo(file).absolutePath()).entryList({"Toptvedrin4.json.corrupt-*"});
        QCOMPARE(aside.size(), 1);
        // The next save works and the next start is quiet.
        QVERIFY(form.saveConditions());
        // A new host starts with an empty message list, so the check below sees this start alone
        // and not the earlier warning.
        auto again = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 next(&again->owner);
        QVERIFY(next.Start());
        QVERIFY(again->ui->messages.isEmpty());
    }

    void missingControlOrProperty_isSkipped()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        // The two keys are added to the list on purpose: they then pass the list check and fail
        // only when the control or the property is looked up.
        form.CondStore->setItems(form.CondStore->Items() << QStringLiteral("edNobody.Text")
                                                         << QStringLiteral("spTop.NoSuchProperty"));
        QVariantMap values{{"edNobody.Text", "x"}, {"spTop.NoSuchProperty", "y"}, {"rgOrder.itemindex", 1},
                           {"chkShow.checked", "false"}, {"spTop.Text", "7"}};
        // The two bad keys must not stop the three good ones. The good values come as a number and
        // as texts, and "false" has to end up as an unchecked box.
        form.CondStore->apply(&form, values);
        QCOMPARE(form.rgOrder->ItemIndex(), 1);
        QVERIFY(!form.chkShow->Checked());
        QCOMPARE(form.spTop->Text(), QStringLiteral("7"));
        // Collecting meets the same two listed keys and must leave them out altogether instead of
        // storing them with an empty value.
        const QVariantMap collected = form.CondStore->collect(&form);
        QVERIFY(!collected.contains("edNobody.Text"));
        QVERIFY(!collected.contains("spTop.NoSuchProperty"));
        QCOMPARE(collected.value("rgOrder.itemindex").toInt(), 1);
    }

    void valueOfKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QString>("listedKey");
        QTest::addColumn<QVariant>("typed"); // invalid: refused
        QTest::addColumn<QStringList>("refusalPieces");
        // A default QVariant is invalid. In the typed column that marks a row whose value must be
        // refused, since valueOfKey() compares ok() with isValid().
        const QVariant refused;
        const QStringList boolean{"chkShow.checked", "true or false"};
        // The refusal for a choice has to name the allowed numbers with their captions. With items
        // 0 to 2 and -1 for no selection, the nearest refused values are 3 and -2, and both have a
        // row below.
        const QStringList order{"rgOrder.itemindex", "-1 for no selection", "0 金额, 1 利润, 2 数量"};
        QTest::newRow("bool from JSON") << "chkShow.checked" << QVariant(false) << "chkShow.checked" << QVariant(false)
                                        << QStringList();
        QTest::newRow("bool from text") << "chkShow.checked" << QVariant("true") << "chkShow.checked" << QVariant(true)
                                        << QStringList();
        QTest::newRow("bool, not a truth value") << "chkShow.checked" << QVariant("maybe") << "chkShow.checked" << refused
                                                 << boolean;
        // A number isn't taken for a truth value, not even 1.
        QTest::newRow("bool, a number") << "chkShow.checked" << QVariant(1LL) << "chkShow.checked" << refused << boolean;
        // JSON numbers arrive as 64-bit integers; the accepted value must come back as a plain
        // int.
        QTest::newRow("choice from JSON") << "rgOrder.itemindex" << QVariant(2LL) << "rgOrder.itemindex" << QVariant(2)
                                          << QStringList();
        QTest::newRow("no selection from text") << "rgOrder.itemindex" << QVariant("-1") << "rgOrder.itemindex"
                                                << QVariant(-1) << QStringList();
        // The key is matched without regard to case and returned in the spelling of the list.
        QTest::newRow("key in another case") << "RGORDER.ITEMINDEX" << QVariant("1") << "rgOrder.itemindex" << QVariant(1)
                                             << QStringList();
        QTest::newRow("choice past the items") << "rgOrder.itemindex" << QVariant(3LL) << "rgOrder.itemindex" << refused
                                               << order;
        QTest::newRow("choice far past the items") << "rgOrder.itemindex" << QVariant("99") << "rgOrder.itemindex"
                                                   << refused << order;
        QTest::newRow("choice below no selection") << "rgOrder.itemindex" << QVariant("-2") << "rgOrder.itemindex"
                                                   << refused << order;
        // A fraction is refused, not cut to 1 or rounded to 2, both of which would be valid
        // choices.
        QTest::newRow("choice, a fraction") << "rgOrder.itemindex" << QVariant(1.5) << "rgOrder.itemindex" << refused
                                            << order;
        // The same text without the blank is accepted in the row before last but five; here the
        // blank is not trimmed away.
        QTest::newRow("choice, blanks around") << "rgOrder.itemindex" << QVariant(" 1") << "rgOrder.itemindex" << refused
                                               << order;
        QTest::newRow("style past its one item") << "cboStyleName.Itemindex" << QVariant(1LL) << "cboStyleName.Itemindex"
                                                 << refused << QStringList{"cboStyleName.Itemindex", "0 Standard"};
        QTest::newRow("text that fits") << "edYM02.Text" << QVariant("2025/06") << "edYM02.Text" << QVariant("2025/06")
                                        << QStringList();
        // The text has 15 characters where 8 fit. It is refused whole; cutting it to 8 would leave
        // a plausible month that nobody entered.
        QTest::newRow("text past MaxLength") << "edYM02.Text" << QVariant("2025/06 garbage") << "edYM02.Text" << refused
                                             << QStringList{"edYM02.Text", "at most 8 characters"};
        // No conversion to the text "5" takes place, although "5" itself would fit.
        QTest::newRow("text given as a number") << "spTop.Text" << QVariant(5LL) << "spTop.Text" << refused
                                                << QStringList{"spTop.Text", "a text of at most"};
        // A NUL would end the statement text where it stands; no control
        // character belongs in a one-line condition, and the refusal shows it.
        const QStringList control{"without control characters"};
        QTest::newRow("text with a NUL") << "edEmployee01.Text" << QVariant(QStringLiteral("S01") + QChar(0) + u'x')
                                         << "edEmployee01.Text" << refused << (control + QStringList{"S01\\x00x"});
        // Besides tab, line feed and escape, the rows cover U+007F and U+0085, which a test for
        // codes below 0x20 would let through.
        for (const char16_t c : {u'\t', u'\n', u'\x1b', u'\x7f', u'\x85'}) {
            QTest::addRow("text with U+%04X", unsigned(c))
                << "edEmployee02.Text" << QVariant(QStringLiteral("S0") + QChar(c)) << "edEmployee02.Text" << refused
                << control;
        }
        // The counterpart to the rows above: U+00A0 lies just past the control range that holds
        // U+0085, and must pass unchanged like the ideographs.
        QTest::newRow("text of wide and other printable characters")
            << "edEmployee01.Text" << QVariant(QStringLiteral("业务员 ~\u00a0é")) << "edEmployee01.Text"
            << QVariant(QStringLiteral("业务员 ~\u00a0é")) << QStringList();
        // The control exists, so it is the list that refuses the key. The refusal also names keys
        // that are allowed, such as spTop.Text.
        QTest::newRow("key not in the list") << "edtSignin.Text" << QVariant("x") << "edtSignin.Text" << refused
                                             << QStringList{"edtSignin.Text", "spTop.Text"};
        QTest::newRow("no such control") << "edNothing.Text" << QVariant("x") << "edNothing.Text" << refused
                                         << QStringList{"edNothing.Text"};
    }
    void valueOfKey()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, given);
        QFETCH(QString, listedKey);
        QFETCH(QVariant, typed);
        QFETCH(QStringList, refusalPieces);
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        const TurConditionStorage::Value v = form.CondStore->value(&form, key, given);
        // The key is checked for refused rows too: it comes back in the list's spelling, or as
        // given when the list doesn't have it.
        QCOMPARE(v.key, listedKey);
        // One comparison covers both directions: a value accepted by mistake fails here just as
        // one refused by mistake does.
        QVERIFY2(v.ok() == typed.isValid(), qPrintable(v.refusal));
        if (v.ok()) {
            QCOMPARE(v.value, typed);
            // QVariant compares numbers across types, so a 64-bit 2 equals an int 2. The type is
            // therefore checked on its own.
            QCOMPARE(v.value.typeId(), typed.typeId());
        }
        for (const QString &piece : refusalPieces)
            QVERIFY2(v.refusal.contains(piece), qPrintable(QStringLiteral("«%1» not in «%2»").arg(piece, v.refusal)));
    }

    // A value past every limit is quoted in part: the refusal stays a message.
    void refusal_quotesAnExcerpt()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        // 1 << 20 makes 1,048,576 characters.
        const QString huge(1 << 20, u'9');
        // Three ways to a refusal are tried: a text that is too long, a value that is no truth
        // value, and an unknown key. In the last round key and value are both huge.
        for (const QString &key : {QStringLiteral("edYM01.Text"), QStringLiteral("chkShow.checked"), huge}) {
            const TurConditionStorage::Value v = form.CondStore->value(&form, key, huge);
            QVERIFY(!v.ok());
            QVERIFY2(v.refusal.size() < 2000, qPrintable(v.refusal.left(2000)));
            // The excerpt shows 300 characters and then an ellipsis, so the reader can see that
            // something was left out.
            QVERIFY2(v.refusal.contains(QString(300, u'9') + QChar(0x2026)), qPrintable(v.refusal.left(2000)));
        }
    }

    void savedWrongKinds_keepDefaultsQuietly()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        // The file itself is sound JSON, so it is not damage: two values are of no use to their
        // controls, one text is too long, and one good value has its key in capitals. Each is
        // judged alone.
        writeFile(form.conditionFile(), R"({"version": 1, "values": {"chkShow.checked": "maybe",
                  "rgOrder.itemindex": 99, "EDYM01.TEXT": "2025/02", "edYM02.Text": "2025/06 garbage"}})");
        QVERIFY(form.Start());
        QVERIFY(form.chkShow->Checked());
        QCOMPARE(form.rgOrder->ItemIndex(), 0);
        QCOMPARE(form.edYM01->Text(), QStringLiteral("2025/02")); // keys match in any case
        QCOMPARE(TransDateIn(form.edYM02->Text(), form.DateFlag, form.DateSeparator), QString());
        // Refused single values are dropped without a message, unlike a damaged file, which is
        // reported.
        QVERIFY(h->ui->messages.isEmpty());
    }

    void damagedTwiceInOneSecond_bothSetAside()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("admin/Toptvedrin4.json"));
        QStringList asides;
        // The two rounds follow each other at once, so a name built only from the time in seconds
        // would be the same twice and the second rename would meet the first file.
        for (const QByteArray &damage : {QByteArray("first damage"), QByteArray("second damage")}) {
            writeFile(file, damage);
            QVariantMap values;
            QString aside, error;
            QCOMPARE(TurConditionStorage::load(file, &values, &aside, &error), TurConditionStorage::LoadResult::SetAside);
            QCOMPARE(contents(aside), damage);
            asides << aside;
        }
        QVERIFY2(asides.at(0) != asides.at(1), qPrintable(asides.join(u' ')));
        // Read again after the second round, to show that the first copy wasn't replaced.
        QCOMPARE(contents(asides.at(0)), QByteArray("first damage"));
        QVERIFY(!QFile::exists(file));
    }

    void damagedFileThatCannotBeSetAside_isKept()
    {
        // A name so long that no longer name fits beside it: the rename fails.
        QTemporaryDir dir;
        // The name has 240 + 5 = 245 characters. The ending ".corrupt-" alone adds 9 and makes
        // 254, which leaves one character below the usual limit of 255 for whatever follows.
        const QString file = dir.filePath(QString(240, u'c') + QStringLiteral(".json"));
        writeFile(file, "{\"values\": ");
        QVariantMap values;
        QString aside, error, renameError;
        QCOMPARE(TurConditionStorage::load(file, &values, &aside, &error, &renameError),
                 TurConditionStorage::LoadResult::NotSetAside);
        QVERIFY(aside.isEmpty());
        QVERIFY2(!error.isEmpty() && !renameError.isEmpty(), qPrintable(error + u'|' + renameError));
        QCOMPARE(contents(file), QByteArray("{\"values\": "));
        // Nor does a later save write over it.
        QVERIFY(!TurConditionStorage::save(file, {{"spTop.Text", "5"}}, &error));
        QVERIFY2(error.contains(QStringLiteral("not written over")), qPrintable(error));
        QCOMPARE(contents(file), QByteArray("{\"values\": "));
        // Neither the failed rename nor the refused save may leave another file behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void fullDisk_keepsTheSavedConditions()
    {
        // A disk that takes only part of the file (here a file size limit):
        // the save fails with the reason and the earlier conditions stay whole.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("admin/VEDRIN4.json"));
        QString error;
        // The admin folder doesn't exist yet in the fresh directory, so this save has to create it
        // as well.
        QVERIFY2(TurConditionStorage::save(file, {{"spTop.Text", "5"}}, &error), qPrintable(error));
        const QByteArray before = contents(file);
        QVariantMap big;
        // 400 entries with values of 40 characters come to more than 16,000 bytes, well past the
        // limit of 4096 set below.
        for (int i = 0; i < 400; ++i)
            big.insert(QStringLiteral("edKey%1.Text").arg(i), QString(40, u'x'));
        rlimit old{};
        QVERIFY(getrlimit(RLIMIT_FSIZE, &old) == 0);
        // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
        // write fail with an error that save() can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // Only the soft limit is lowered; the hard one stays, so the old value can be set again
        // without special rights.
        small.rlim_cur = 4096;
        QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
        // The result is kept and checked later. A failing QVERIFY here would return with the limit
        // still in place and break the writes of the tests that follow.
        const bool saved = TurConditionStorage::save(file, big, &error);
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!saved);
        QVERIFY2(error.contains(QStringLiteral("too large"), Qt::CaseInsensitive), qPrintable(error));
        QCOMPARE(contents(file), before);
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    void unreadableFile_hasItsOwnWording()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        // Tests run as root, who reads any file: a folder stands in its place.
        QVERIFY(QDir().mkpath(form.conditionFile()));
        // A store that can't be read doesn't fail the start; it costs the saved values and one
        // message.
        QVERIFY(form.Start());
        QCOMPARE(form.spTop->Text(), QStringLiteral("10"));
        QCOMPARE(h->ui->messages.size(), 1);
        QCOMPARE(h->ui->messages.first().code, QStringLiteral("900000012"));
        QVERIFY2(h->ui->messages.first().text.contains(form.conditionFile()), qPrintable(h->ui->messages.first().text));
        // The folder stays where it was: only damaged content is set aside, not something that
        // couldn't be read.
        QVERIFY(QFileInfo(form.conditionFile()).isDir());
    }

    // A FIFO where the store file should be: the form starts on its defaults
    // with the store's message, at once, and saving refuses it rather than
    // waiting for a reader; the FIFO stays as it is.
    void fifoInPlaceOfTheStore_neverWaitedOn()
    {
        QTemporaryDir dir;
        auto h = host(dir.path(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        const QString file = form.conditionFile();
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QVERIFY(::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        {
            // The watch is set up before the call it guards, and a new one is made for the save
            // below, because each can be finished only once.
            FifoWatch watch(file);
            QVERIFY(form.Start());
            QVERIFY2(!watch.finish(), "the start waited in open() on the FIFO");
        }
        QCOMPARE(form.spTop->Text(), QStringLiteral("10"));
        QCOMPARE(h->ui->messages.size(), 1);
        QCOMPARE(h->ui->messages.first().code, QStringLiteral("900000012"));
        QVERIFY2(h->ui->messages.first().text.contains(QStringLiteral("not a regular file")),
                 qPrintable(h->ui->messages.first().text));
        {
            FifoWatch watch(file);
            QVERIFY(!form.saveConditions());
            QVERIFY2(!watch.finish(), "the save waited in open() on the FIFO");
        }
        // The start has already left a message, so the save's own is the last one.
        QVERIFY2(h->ui->messages.last().text.contains(QStringLiteral("not a regular file")),
                 qPrintable(h->ui->messages.last().text));
        QVERIFY(isFifo(file));
        // QDir lists a FIFO only with the System flag. The complete listing shows that no
        // temporary or set-aside file was added either.
        QCOMPARE(QDir(QFileInfo(file).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                                | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(file).fileName()});
    }

    // A conditions file the caller names may be a pipe (a shell's <(...)):
    // it is read as it comes; a FIFO nobody writes reads as nothing, at once.
    void givenPipe_readWithoutWaiting()
    {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(QStringLiteral("given.json"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QVariantMap values;
        QString error;
        {
            FifoWatch watch(fifo);
            // With no writer the FIFO gives end of file at once, and empty input isn't valid JSON;
            // hence Damaged and not a separate result for emptiness.
            QCOMPARE(TurConditionStorage::read(fifo, &values, &error, TurConditionStorage::Source::Given),
                     TurConditionStorage::ReadResult::Damaged);
            QVERIFY2(!watch.finish(), "the read waited for a writer");
        }
        int fds[2];
        QVERIFY(::pipe(fds) == 0);
        const QByteArray json = "{\"values\": {\"spTop.Text\": \"5\"}}";
        // The text is written before anyone reads, which works because it is far smaller than a
        // pipe's buffer. Closing the write end afterwards gives the reader its end of file.
        QVERIFY(::write(fds[1], json.constData(), size_t(json.size())) == json.size());
        ::close(fds[1]);
        // On Linux this path opens the pipe behind the descriptor, so read() can be given a pipe
        // by name. The descriptor has to stay open until the read is done.
        const QString piped = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
        QCOMPARE(TurConditionStorage::read(piped, &values, &error, TurConditionStorage::Source::Given),
                 TurConditionStorage::ReadResult::Loaded);
        ::close(fds[0]);
        QCOMPARE(values.value(QStringLiteral("spTop.Text")).toString(), QStringLiteral("5"));
    }

    void longUserNames_boundedDistinctAndSaved_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("other"); // must map to another file
        const QString latin(300, u'a');
        QString chinese;
        // Consecutive code points give 40 different ideographs. Each takes three bytes in UTF-8
        // and each byte is escaped to three characters, so one ideograph costs 9.
        for (int i = 0; i < 40; ++i)
            chinese += QChar(0x5F20 + i);
        // The two names differ only in the last letter, so merely cutting them to a length that
        // fits would send both users to one file.
        QTest::newRow("300 letters") << latin << latin.chopped(1) + u'b';
        // 28 ideographs escape to 28 * 9 = 252 characters and fit in 255; 29 would need 261. The
        // pair sits on both sides of the limit.
        QTest::newRow("28 ideographs") << chinese.left(28) << chinese.left(29);
        QTest::newRow("40 ideographs") << chinese << chinese.left(39) + u'a';
        // The hashed form, typed as a name, is escaped and lands elsewhere.
        const QString hashed = QFileInfo(QFileInfo(TurConditionStorage::storeFile("/f", latin, "R")).path()).fileName();
        QTest::newRow("a name spelt like a hashed one") << hashed << latin;
    }
    void longUserNames_boundedDistinctAndSaved()
    {
        QFETCH(QString, user);
        QFETCH(QString, other);
        QTemporaryDir dir;
        const QString file = TurConditionStorage::storeFile(dir.path(), user, QStringLiteral("Toptvedrin4"));
        QVERIFY2(file.startsWith(dir.path() + u'/'), qPrintable(file));
        // Exactly two parts must remain below the base folder, the user's folder and the file, so
        // a name can't add a level of its own.
        const QStringList parts = file.mid(dir.path().size() + 1).split(u'/');
        QCOMPARE(parts.size(), 2);
        QVERIFY2(parts.at(0).toUtf8().size() <= 255, qPrintable(parts.at(0)));
        QVERIFY(file != TurConditionStorage::storeFile(dir.path(), other, QStringLiteral("Toptvedrin4")));
        QString error;
        // Saving and reading back shows that the file system really takes the name, which the
        // length check alone doesn't prove.
        QVERIFY2(TurConditionStorage::save(file, {{"spTop.Text", "5"}}, &error), qPrintable(error));
        QVariantMap values;
        QCOMPARE(TurConditionStorage::read(file, &values, &error), TurConditionStorage::ReadResult::Loaded);
        QCOMPARE(values.value("spTop.Text").toString(), QStringLiteral("5"));
    }

    void shortNames_keepTheirFile()
    {
        QCOMPARE(TurConditionStorage::storeFile(QStringLiteral("/base"), QStringLiteral("admin"), QStringLiteral("Toptvedrin4")),
                 QStringLiteral("/base/admin/Toptvedrin4.json"));
        // Bytes outside ASCII are written as an underscore and two lower-case hex digits: the
        // first ideograph is e5 bc a0 in UTF-8 and becomes _e5_bc_a0.
        QCOMPARE(TurConditionStorage::storeFile(QStringLiteral("/base"), QStringLiteral("张三"), QStringLiteral("Toptvedrin4")),
                 QStringLiteral("/base/_e5_bc_a0_e4_b8_89/Toptvedrin4.json"));
        const QString name(255 / 3, u'.'); // 85 dots escape to exactly 255 characters
        // 255 characters are still within the limit, so the name must appear in its escaped form,
        // not the hashed one. A limit off by one would change the folder and lose sight of
        // conditions already saved there.
        QCOMPARE(TurConditionStorage::storeFile(QStringLiteral("/base"), name, QStringLiteral("R")),
                 QStringLiteral("/base/") + QString(name).replace(u'.', QStringLiteral("_2e")) + QStringLiteral("/R.json"));
    }

    void defaultFolder_isTheHostsConfigFolder()
    {
        // The empty folder name makes the host use its default location. Only the path is
        // compared; nothing is saved there.
        auto h = host(QString(), QStringLiteral("admin"));
        Toptvedrin4 form(&h->owner);
        QCOMPARE(form.conditionFile(), QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                           + QStringLiteral("/reporthost/conditions/admin/Toptvedrin4.json"));
    }

    void userNameCannotLeaveTheFolder()
    {
        // Dots are escaped as _2e, so no parent step survives in the path. The path is only
        // computed here and no file is touched.
        const QString file = TurConditionStorage::storeFile(QStringLiteral("/base"), QStringLiteral("../../etc"),
                                                            QStringLiteral("Toptvedrin4"));
        QVERIFY2(file.startsWith(QStringLiteral("/base/")) && !file.contains(QStringLiteral("..")), qPrintable(file));
    }
};

// Supplies main() with the application object that the forms' controls need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCondStore)
#include "tst_condstore.moc"
