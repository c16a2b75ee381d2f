// The condition form's start: the chart button by rights and by basis, the
// year-month fields stripped and masked, the amount basis named after the
// host parameter, and a start the framework refuses leaving the form alone.

#include "condition/vedrin4o.h"
#include "core/messagecodes.h"
#include "core/utils.h"
#include "data/database.h"
#include "forms/conditionstore.h"
#include "schema.h"
#include "session/session.h"
#include "support/formhost.h"

#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// Runs the form Toptvedrin4 through Start() and MakeCondition() and checks the states, texts,
// masks and messages they leave behind. makeHost() gives a test its surroundings: companyFile()
// writes a fresh SQLite company file, the session opens it, and an unrestricted user is signed in.
// A test then builds the form on the host's owner widget, sets rights or texts, and calls Start(),
// so the order host, form, inputs, Start() matters throughout. What the form tells the user
// collects in h->ui->messages, where tests count and read it. The slots ending in _data feed rows
// to the slot of the same name.
class TestFormStart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Number of company files made so far. It is raised before use, giving company1.db,
    // company2.db and so on, so the rows of a data-driven test, which share this one object, each
    // get a file of their own.
    int m_files = 0;

    // A company file whose SYSPARAM holds CAA006 (no row for nullopt).
    QString companyFile(const std::optional<QString> &caa006)
    {
        const QString file = m_dir.filePath(QStringLiteral("company%1.db").arg(++m_files));
        {
            // The inner block ends the lives of db and q before removeDatabase() below. Qt warns
            // about a connection removed while still in use and leaves its queries unusable.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(file);
            // qFatal() stops the whole run. QVERIFY cannot stand here, as it leaves by a plain
            // return and this function has to return a file name.
            if (!db.open())
                qFatal("cannot make %s", qPrintable(file));
            QString error;
            if (!CompanySchema::create(db, CompanySchema::Engine::SQLite, &error))
                qFatal("%s", qPrintable(error));
            // Without a value no row is written at all, which is a different case from a row
            // holding an empty text. The caption test below uses both.
            if (caa006) {
                QSqlQuery q(db);
                // The insert names no columns, so it relies on SYSPARAM having exactly two, the
                // parameter's name first.
                q.prepare(QStringLiteral("insert into SYSPARAM values ('CAA006', ?)"));
                q.addBindValue(*caa006);
                if (!q.exec())
                    qFatal("cannot set CAA006");
            }
        }
        // Frees the connection name for the next call, which adds "fixture" again.
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        return file;
    }

    std::unique_ptr<FormHost> makeHost(const std::optional<QString> &caa006 = QStringLiteral("F"),
                                       HostSettings settings = HostSettings())
    {
        // The settings come in by value because this line changes them. With the store off, no
        // saved conditions can overwrite what a test puts into the form.
        settings.useConditionStore = false;
        auto h = FormHost::make(settings);
        h->session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
        QString error;
        auto db = std::make_unique<CompanyDb>();
        if (!db->open(*DbTarget::parse(companyFile(caa006), &error), QString(), &error))
            qFatal("fixture database: %s", qPrintable(error));
        // The session takes the database over, and only after it has opened.
        h->session->setDatabase(std::move(db));
        return h;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void refusedStart_changesNothing()
    {
        // With "T" a completed start would rename the first basis to 本币金额. Under the default "F"
        // the check of Items() below could not tell a refused start from a finished one.
        auto h = makeHost(QStringLiteral("T"));
        Toptvedrin4 form(&h->owner);
        form.PermissionFlags = 0; // a user who may give the report in no way
        form.edYM01->setText(QStringLiteral("2025/03"));
        form.edYM02->setText(QStringLiteral("2025/06"));
        // The check box off with both number controls on is the mismatch that a successful start
        // corrects. Finding them still enabled shows that this step was not reached.
        form.chkShow->setChecked(false);
        form.spTop->setEnabledState(true);
        form.UpDown1->setEnabledState(true);

        QVERIFY(!form.Start());
        QVERIFY2(!form.ToolBar->ChartButton()->isHidden(), "the chart button is shown before the framework's start");
        QCOMPARE(form.edYM01->Text(), QStringLiteral("2025/03"));
        QCOMPARE(form.edYM02->Text(), QStringLiteral("2025/06"));
        QCOMPARE(form.edYM01->EditMask(), QString());
        QCOMPARE(form.edYM02->EditMask(), QString());
        QCOMPARE(form.rgOrder->Items(), (QStringList{QStringLiteral("金额"), QStringLiteral("利润"), QStringLiteral("数量")}));
        QVERIFY2(form.spTop->Enabled() && form.UpDown1->Enabled(), "the top-N controls were brought into line");
        QCOMPARE(h->ui->messages.size(), 1);
        QCOMPARE(h->ui->messages.first().code, QString(MessageCode::NoReportRight));
    }

    // The rows turn on two bits: 0x20 for the grid and 0x40 for the chart. 0x3F lacks 0x40, 0x5F
    // lacks 0x20, 0x17 lacks both, and 0x60 holds nothing else. Amount and profit need both bits,
    // while quantity needs only 0x20, which is why 0x3F gives false, false, true.
    void chartButton_byRightsAndBasis_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QList<bool>>("enabled"); // amount, profit, quantity
        QTest::newRow("grid and chart") << 0x7F << QList<bool>{true, true, true};
        QTest::newRow("grid, no chart") << 0x3F << QList<bool>{false, false, true};
        QTest::newRow("chart, no grid") << 0x5F << QList<bool>{false, false, false};
        QTest::newRow("neither") << 0x17 << QList<bool>{false, false, false};
        QTest::newRow("only the two bits") << 0x60 << QList<bool>{true, true, true};
    }
    void chartButton_byRightsAndBasis()
    {
        QFETCH(int, flags);
        QFETCH(QList<bool>, enabled);
        auto h = makeHost();
        Toptvedrin4 form(&h->owner);
        form.PermissionFlags = quint8(flags);
        QVERIFY(form.Start());
        TToolButton *chart = form.ToolBar->ChartButton();
        QVERIFY(!chart->isHidden());
        QCOMPARE(chart->Enabled(), enabled.at(0)); // the form starts on the amount basis
        // Clicked as a person would, quantity first, so each state is set anew.
        for (int basis : {2, 1, 0, 2}) {
            // For 0x3F the expected states along 2, 1, 0, 2 are on, off, off, on. The second visit
            // to quantity therefore proves that the button is also switched back on.
            form.rgOrder->button(basis)->click();
            QCOMPARE(form.rgOrder->ItemIndex(), basis);
            QVERIFY2(chart->Enabled() == enabled.at(basis), qPrintable(QStringLiteral("basis %1").arg(basis)));
        }
    }

    void chartButton_quantityCopiesTheGridButtonOnce()
    {
        auto h = makeHost();
        Toptvedrin4 form(&h->owner);
        form.PermissionFlags = 0x7F;
        QVERIFY(form.Start());
        TToolButton *chart = form.ToolBar->ChartButton();
        TToolButton *grid = form.ToolBar->SiblingButton();
        // The rights would allow both buttons here, so a disabled chart button after the click can
        // only have come from the grid button's state at that moment.
        grid->setEnabledState(false);
        form.rgOrder->button(2)->click();
        QVERIFY(!chart->Enabled());
        grid->setEnabledState(true);
        QVERIFY2(!chart->Enabled(), "the chart button follows the grid button after the click");
    }

    // Only the exact capital "F" keeps 金额. The comparison neither ignores case nor trims, and a
    // missing row counts like any other answer.
    void amountCaption_byHostParameter_data()
    {
        QTest::addColumn<std::optional<QString>>("answer");
        QTest::addColumn<QString>("caption");
        QTest::newRow("F") << std::optional<QString>(QStringLiteral("F")) << QStringLiteral("金额");
        QTest::newRow("lower-case f") << std::optional<QString>(QStringLiteral("f")) << QStringLiteral("本币金额");
        QTest::newRow("F and a blank") << std::optional<QString>(QStringLiteral("F ")) << QStringLiteral("本币金额");
        QTest::newRow("empty") << std::optional<QString>(QStringLiteral("")) << QStringLiteral("本币金额");
        QTest::newRow("another letter") << std::optional<QString>(QStringLiteral("T")) << QStringLiteral("本币金额");
        QTest::newRow("not set") << std::optional<QString>() << QStringLiteral("本币金额");
    }
    void amountCaption_byHostParameter()
    {
        QFETCH(std::optional<QString>, answer);
        QFETCH(QString, caption);
        auto h = makeHost(answer);
        Toptvedrin4 form(&h->owner);
        // Start() replaces the captions of the group, and the choice has to survive that. Index 1
        // is used because 0 is where the form starts anyway.
        form.rgOrder->setItemIndex(1);
        QVERIFY(form.Start());
        QCOMPARE(form.rgOrder->Items(), (QStringList{caption, QStringLiteral("利润"), QStringLiteral("数量")}));
        QCOMPARE(form.rgOrder->ItemIndex(), 1);
        // The condition array and the description line read the new caption.
        QVariant cond;
        QVERIFY(form.MakeCondition(cond));
        // This element carries the amount caption even though profit is chosen. CondTwo names the
        // chosen basis instead, so the choice moves to 0 before that line is checked.
        QCOMPARE(cond.toList().at(2).toList().at(1).toString(), caption);
        form.rgOrder->setItemIndex(0);
        QVERIFY(form.MakeCondition(cond));
        QVERIFY2(form.CondTwo.endsWith(QStringLiteral(": ") + caption), qPrintable(form.CondTwo));
    }

    void yearMonths_strippedThenMasked_data()
    {
        QTest::addColumn<bool>("roc");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("yearMonth"); // what the report reads
        // The bare literals fit the QString columns because QTestData turns a const char * into a
        // QString.
        QTest::newRow("one separator") << false << "/" << "2025/03" << "2025/03" << "202503";
        QTest::newRow("the separator twice") << false << "/" << "20/25/03" << "2025/03" << "202503";
        QTest::newRow("the host's own separator") << false << "年" << "2025年03" << "2025年03" << "202503";
        QTest::newRow("a separator of two characters") << false << "--" << "2025--03" << "2025--03" << "202503";
        // A year of the roc calendar is counted from 1911: 114 + 1911 = 2025, so the report still
        // reads 202503.
        QTest::newRow("roc calendar") << true << "/" << "114/03" << "114/03" << "202503";
        // An empty field shows the mask's separator alone, yet the report gets an empty text for
        // it and no message appears.
        QTest::newRow("nothing typed") << false << "/" << "" << "/" << "";
    }
    void yearMonths_strippedThenMasked()
    {
        QFETCH(bool, roc);
        QFETCH(QString, separator);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, yearMonth);
        HostSettings settings;
        settings.dateFlag = roc;
        settings.dateSeparator = separator;
        auto h = makeHost(QStringLiteral("F"), settings);
        Toptvedrin4 form(&h->owner);
        form.edYM01->setText(typed);
        form.edYM02->setText(typed);
        QVERIFY(form.Start());
        for (TurMaskEdit *ym : {form.edYM01, form.edYM02}) {
            QCOMPARE(ym->EditMask(), GetDateFormat(roc, separator, 6));
            QCOMPARE(ym->Text(), shown);
        }
        QVariant cond;
        QVERIFY(form.MakeCondition(cond));
        // Both fields were given the same text, so start and end have to come out alike, as digits
        // without a separator.
        QCOMPARE(cond.toList().at(0).toList(), (QVariantList{yearMonth, yearMonth}));
        QVERIFY(h->ui->messages.isEmpty());
    }

    void topControls_followTheCheckBoxAtStart()
    {
        auto h = makeHost();
        Toptvedrin4 form(&h->owner);
        form.chkShow->setChecked(false);
        // As saved values leave them: the check box off, the number on.
        form.spTop->setEnabledState(true);
        form.UpDown1->setEnabledState(true);
        QVERIFY(form.Start());
        QVERIFY(!form.spTop->Enabled());
        QVERIFY(!form.UpDown1->Enabled());
        // Switching the control off leaves its number in place.
        QCOMPARE(form.spTop->Text(), QStringLiteral("10"));
    }

    // Months 13 and 00 lie just outside 1 to 12 on either side. When both ends are wrong, the
    // start is the one reported.
    void periodMessage_namesTheFormAndFocusesTheField_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("atFault");
        QTest::newRow("start") << "2025/13" << "2025/06" << "edYM01";
        QTest::newRow("end") << "2025/01" << "2025/00" << "edYM02";
        QTest::newRow("both: the start") << "2025/13" << "2025/00" << "edYM01";
    }
    void periodMessage_namesTheFormAndFocusesTheField()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, atFault);
        auto h = makeHost();
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        form.show();
        // Focus is only real in an active window. Without this wait QApplication::focusWidget()
        // may return null.
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // Parks the focus on another control, so that finding it in a year-month field later means
        // MakeCondition() moved it there.
        form.spTop->setFocus();
        form.edYM01->setText(start);
        form.edYM02->setText(end);
        QVariant cond;
        QVERIFY(!form.MakeCondition(cond));
        QCOMPARE(h->ui->messages.size(), 1);
        QVERIFY2(h->ui->messages.first().text.contains(QStringLiteral("YYYY/MM (2025/01)")),
                 qPrintable(h->ui->messages.first().text));
        QWidget *focused = QApplication::focusWidget();
        // The focus sits in the line edit inside the field. isAncestorOf() is false for the widget
        // itself, so this asks for exactly that inner editor.
        QVERIFY2(focused && form.findChild<QWidget *>(atFault)->isAncestorOf(focused),
                 qPrintable(focused ? focused->objectName() : QStringLiteral("nothing")));
    }

    // No company database named: the preview key and the lookup both say
    // that none is open and how to name one.
    void noDatabase_previewKeyAndLookupSaySo()
    {
        // Made directly, as makeHost() would open a database.
        auto h = FormHost::make();
        h->session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
        Toptvedrin4 form(&h->owner);
        QVERIFY(form.Start());
        TToolButton *preview = form.ToolBar->buttonNamed(QStringLiteral("btnPreview"));
        QVERIFY2(preview->Hint().contains(QStringLiteral("F5")), qPrintable(preview->Hint()));
        form.show();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClick(&form, Qt::Key_F5);
        // The key press may be answered through the event loop, so this waits for the message. The
        // lookup below is a plain call, and its message is there when it returns.
        QTRY_COMPARE(h->ui->messages.size(), 1);
        form.urDBButtonEditDialog(form.edEmployee01);
        QCOMPARE(h->ui->messages.size(), 2);
        for (const auto &m : h->ui->messages) {
            QCOMPARE(m.code, QString(MessageCode::NoDatabase));
            QVERIFY2(m.text.contains(QStringLiteral("--db")), qPrintable(m.text));
        }
    }
};

QTEST_MAIN(TestFormStart)
#include "tst_formstart.moc"
