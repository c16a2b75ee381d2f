// From the form's fields to the condition array, the description lines and
// the ranking statement text, exactly.

#include "support/recordinginteraction.h"
#include "condition/vedrin4o.h"
#include "session/session.h"
#include "data/dataset.h"
#include "format/vedrin4r.h"

#include <QTest>

namespace {

// One state of the form, as a row of test data. With default member values it is still an
// aggregate, so Fields{"2025/01", "2025/03"} sets the two months and leaves empty employee bounds,
// basis 0 and the switch on with "10".
struct Fields
{
    // The rows below fill the members by position (months, employees, basis, switch, count), so
    // reordering the members changes what those rows mean.
    QString ym01, ym02, emp01, emp02;
    int basis = 0;
    bool top = true;
    QString count = QStringLiteral("10");
};

} // namespace

// Lets addColumn and QFETCH carry Fields inside a QVariant. The macro specialises a Qt template,
// so it stands at global scope and not inside the anonymous namespace.
Q_DECLARE_METATYPE(Fields)

class TestStatement : public QObject
{
    Q_OBJECT

    QWidget m_owner;
    // Borrowed: the session owns the object after initTestCase, so the pointer must not be deleted
    // here.
    RecordingInteraction *m_ui = nullptr;

    // Makes a fresh form on the same owner widget as the session and fills it through its
    // controls. The caller owns the form, so nothing typed in one row is left for the next.
    std::unique_ptr<Toptvedrin4> form(const Fields &f)
    {
        auto form = std::make_unique<Toptvedrin4>(&m_owner);
        form->edYM01->setText(f.ym01);
        form->edYM02->setText(f.ym02);
        form->edEmployee01->setText(f.emp01);
        form->edEmployee02->setText(f.emp02);
        form->rgOrder->setItemIndex(f.basis);
        form->chkShow->setChecked(f.top);
        form->spTop->setText(f.count);
        return form;
    }

private slots:
    void initTestCase()
    {
        auto *session = new Session(&m_owner);
        session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
        auto ui = std::make_unique<RecordingInteraction>();
        // The raw pointer has to be taken before the move on the next lines, since the unique_ptr
        // is null afterwards.
        m_ui = ui.get();
        session->setInteraction(std::move(ui));
    }
    // Qt Test calls init before each data row as well, so the codes compared in a row are that
    // row's own.
    void init() { m_ui->messages.clear(); }

    // Each row gives the form's state, whether BuildCondition accepts it, the message codes it
    // shows, and the month and top parts of the array. topAfter is the text left in the count
    // field, which the build may change.
    void conditionArray_data()
    {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QVariantList>("ymRange");
        QTest::addColumn<QVariantList>("topChoice");
        QTest::addColumn<QString>("topAfter");
        const QVariantList top10{true, QStringLiteral("10")};
        QTest::newRow("both periods empty") << Fields{} << true << QStringList() << QVariantList{"", ""} << top10 << "10";
        QTest::newRow("period with separators") << Fields{"2025/01", "2025/03"} << true << QStringList()
                                                << QVariantList{"202501", "202503"} << top10 << "10";
        QTest::newRow("only the end, valid") << Fields{"", "2025/12"} << true << QStringList()
                                             << QVariantList{"", "202512"} << top10 << "10";
        // A refused period still reaches the array with its separator removed: "2025/13" is stored
        // as "202513", so the caller has to go by the return value and not by the array.
        QTest::newRow("only the end, invalid") << Fields{"", "2025/13"} << false << QStringList{"200241000"}
                                               << QVariantList{"", "202513"} << top10 << "10";
        QTest::newRow("both invalid: one message") << Fields{"2025/00", "2025/13"} << false << QStringList{"200241000"}
                                                   << QVariantList{"202500", "202513"} << top10 << "10";
        // The months are checked one at a time and not against each other, so 2025/09 to 2025/01
        // passes in that order.
        QTest::newRow("start after end is accepted") << Fields{"2025/09", "2025/01"} << true << QStringList()
                                                     << QVariantList{"202509", "202501"} << top10 << "10";
        // An empty count is replaced by "10" in the array and in the field itself, even while the
        // switch is off.
        Fields emptyTopOff;
        emptyTopOff.top = false;
        emptyTopOff.count = QString();
        QTest::newRow("empty count, switch off") << emptyTopOff << true << QStringList() << QVariantList{"", ""}
                                                 << QVariantList{false, QStringLiteral("10")} << "10";
        // Three blanks are not an empty count: they are kept as typed, not replaced by "10", and
        // accepted although the switch is on.
        Fields blanks;
        blanks.count = QStringLiteral("   ");
        QTest::newRow("blank count stays") << blanks << true << QStringList() << QVariantList{"", ""}
                                           << QVariantList{true, QStringLiteral("   ")} << "   ";
        Fields notNumber;
        notNumber.count = QStringLiteral("5x");
        QTest::newRow("count not a number, switch on") << notNumber << false << QStringList{"200241010"}
                                                       << QVariantList{"", ""} << QVariantList{true, QStringLiteral("5x")}
                                                       << "5x";
        Fields wide;
        wide.count = QStringLiteral("５");
        QTest::newRow("full-width digit refused") << wide << false << QStringList{"200241010"} << QVariantList{"", ""}
                                                  << QVariantList{true, QStringLiteral("５")} << QStringLiteral("５");
        // What a conditions file can hold and the keys cannot type.
        const QString control = QStringLiteral("\x01") + QStringLiteral("5");
        QTest::newRow("control character before the digits") << Fields{{}, {}, {}, {}, 0, true, control} << false
                                                             << QStringList{"200241010"} << QVariantList{"", ""}
                                                             << QVariantList{true, control} << control;
        // 2147483648 is 2^31, one more than a signed 32-bit integer can hold.
        QTest::newRow("count above the engines' integer")
            << Fields{{}, {}, {}, {}, 0, true, "2147483648"} << false << QStringList{"200241010"} << QVariantList{"", ""}
            << QVariantList{true, QStringLiteral("2147483648")} << "2147483648";
        // The text that was refused above passes once the switch is off: no message, and "5x"
        // stays both in the array and in the field.
        notNumber.top = false;
        QTest::newRow("count not a number, switch off") << notNumber << true << QStringList() << QVariantList{"", ""}
                                                        << QVariantList{false, QStringLiteral("5x")} << "5x";
    }
    // Builds the array from one form state and checks its four parts in order: months, employees,
    // ranking basis with its captions, and the top choice.
    void conditionArray()
    {
        QFETCH(Fields, fields);
        QFETCH(bool, accepted);
        QFETCH(QStringList, codes);
        QFETCH(QVariantList, ymRange);
        QFETCH(QVariantList, topChoice);
        QFETCH(QString, topAfter);
        auto f = form(fields);
        // A value is put in beforehand to show that BuildCondition replaces it even when it
        // refuses. The leftover string would not give the list of four checked below.
        QVariant cond = QStringLiteral("left over");
        QCOMPARE(f->BuildCondition(cond), accepted);
        QStringList shown;
        for (const auto &m : m_ui->messages)
            shown << m.code;
        QCOMPARE(shown, codes);
        const QVariantList c = cond.toList();
        // QCOMPARE leaves the function on failure, so the at() calls below run only on a list of
        // the right length.
        QCOMPARE(c.size(), 4);
        QCOMPARE(c.at(0).toList(), ymRange);
        QCOMPARE(c.at(1).toList(), (QVariantList{fields.emp01, fields.emp02}));
        const QVariantList order = c.at(2).toList();
        // QVariant compares numbers across types, so the list comparison alone would also pass for
        // a 64-bit zero. The type is therefore checked by itself, as for the switch further down.
        QCOMPARE(order.at(0).typeId(), QMetaType::Int);
        // The chosen index comes first, then the three captions. Zero is fixed here because the
        // rows of this table all keep basis 0.
        QCOMPARE(order, (QVariantList{qint32(0), QStringLiteral("金额"), QStringLiteral("利润"), QStringLiteral("数量")}));
        QCOMPARE(c.at(3).toList(), topChoice);
        QCOMPARE(c.at(3).toList().at(0).typeId(), QMetaType::Bool);
        QCOMPARE(f->spTop->Text(), topAfter);
        // The same state builds an equal array again.
        QVariant again;
        // The first build may have rewritten the count field, as from empty to "10", so this also
        // shows that the rewritten field gives the same array.
        f->BuildCondition(again);
        QCOMPARE(again, cond);
    }

    // Checks the three texts that MakeCondition leaves on the form beside the array, first for a
    // refused period and then with no basis chosen.
    void descriptionLines()
    {
        auto f = form(Fields{"2025/13", "2025/03", QStringLiteral(" S001"), QStringLiteral("S009")});
        f->rgOrder->setItemIndex(1);
        QVariant cond;
        QVERIFY(!f->MakeCondition(cond)); // refused, the lines are still written
        QCOMPARE(f->CondOne, QStringLiteral("起止年月: 2025/13 ~ 2025/03"));
        QCOMPARE(f->CondTwo, QStringLiteral("排名    : 利润"));
        // Of the two blanks after the colon one belongs to the label and the other is the leading
        // blank of " S001", which is kept.
        QCOMPARE(f->CondThr, QStringLiteral("业务员  :  S001 ~ S009"));
        QCOMPARE(cond.toList().at(1).toList().at(0).toString(), QStringLiteral(" S001")); // untrimmed
        // Index -1 means no button is chosen. It goes into the array as -1 and leaves the caption
        // empty, without a refusal.
        f->rgOrder->setItemIndex(-1);
        // The month has to be made valid first, otherwise the next call would be refused for
        // 2025/13 again.
        f->edYM01->setText(QStringLiteral("2025/01"));
        QVERIFY(f->MakeCondition(cond));
        QCOMPARE(cond.toList().at(2).toList().at(0).toInt(), -1);
        QCOMPARE(f->CondTwo, QStringLiteral("排名    : "));
    }

    // With DateFlag set, years are read in the ROC calendar, which runs 1911 behind: 114 + 1911 =
    // 2025, so "114/01" is stored as "202501". The array thus holds the same form of month
    // whichever calendar was typed.
    void rocCalendarPeriod()
    {
        auto f = form(Fields{"114/01", "114/12"});
        f->DateFlag = true;
        QVariant cond;
        QVERIFY(f->BuildCondition(cond));
        QCOMPARE(cond.toList().at(0).toList(), (QVariantList{"202501", "202512"}));
    }

    // The expected texts are compared character by character, doubled blanks included, so any
    // change of spacing in the builder shows up here.
    void statementText_data()
    {
        QTest::addColumn<Fields>("fields");
        QTest::addColumn<QString>("expected");
        // Whole statements, written out as a reader checks them: one per
        // basis without bounds or top, then the bounds and counts.
        const QString amount = QStringLiteral(
            " select  KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from ( select KEA006,sum(KEA025) as KEA025A,1 as SIGN "
            " from JSKKEA where (1=1)  group by KEA006 union  select KFA006 as KEA006,sum(KFA025) as KEA025A,(-1) as SIGN "
            " from JSKKFA where (1=1)  group by KFA006 ) as Temp1,QAVDBA where DBA001=KEA006 "
            " group by KEA006,DBA002 order by KEA025A desc");
        // The third part carries SIGN 1 just like the first, so a plain union would fold two equal
        // rows of one person into one; union all keeps both. Between the first two parts the
        // opposite signs already keep rows apart.
        const QString profit = QStringLiteral(
            " select  KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from ( select KEA006,sum(KEA025) as KEA025A,1 as SIGN "
            " from JSKKEA where (1=1)  group by KEA006 union  select KFA006 as KEA006,sum(KFA025) as KEA025A,(-1) as SIGN "
            " from JSKKFA where (1=1)  group by KFA006  union all  select LNA021 as KEA006,sum(LNA013*LNA015) as KEA025A,"
            "1 as SIGN from JSKLNA  where (LNA001='33' or LNA001='34')  group by LNA021) as Temp1,QAVDBA"
            " where DBA001=KEA006  group by KEA006,DBA002 order by KEA025A desc");
        // This text has no SIGN column, as the factor -1 sits inside the sum, and it starts
        // without the leading blank of the other two.
        const QString quantity = QStringLiteral(
            "select  KEA006,DBA002,sum(KEA025A) as KEA025A from ( select LNA021 as KEA006,sum(LNA011*LNA015*(-1)) as KEA025A "
            " from JSKLNA  where (LNA001='33' or LNA001='34')  group by LNA021 ) as Temp1,QAVDBA where DBA001=KEA006 "
            " group by KEA006,DBA002 order by KEA025A desc");
        // The two blanks after "top 5" come from the count "5 ", which is put in as typed. The
        // months widen to days: 2025/01 becomes 20250101 as the start and 2025/03 becomes 20250331
        // as the end.
        const QString quantityAllBounds = QStringLiteral(
            "select  top 5  with ties  KEA006,DBA002,sum(KEA025A) as KEA025A from ( select LNA021 as KEA006,"
            "sum(LNA011*LNA015*(-1)) as KEA025A  from JSKLNA  where (LNA001='33' or LNA001='34') and LNA021>='S001'"
            " and LNA021<='S009' and LNA006>='20250101' and LNA006<='20250331'  group by LNA021 ) as Temp1,QAVDBA"
            " where DBA001=KEA006  group by KEA006,DBA002 order by KEA025A desc");

        // The row takes a copy of f when it is streamed, so the same variable can be changed for
        // the following rows.
        Fields f;
        f.top = false;
        QTest::newRow("amount, no bounds, switch off") << f << amount;
        f.basis = 1;
        QTest::newRow("profit, no bounds, switch off") << f << profit;
        f.basis = 2;
        QTest::newRow("quantity, no bounds, switch off") << f << quantity;
        // No basis at all falls back to the amount statement.
        f.basis = -1;
        QTest::newRow("no basis chosen: amount") << f << amount;
        // The count " 5" keeps its leading blank, hence the two blanks after "top" in the expected
        // text.
        Fields all{"2025/01", "2025/03", "S001", "S009", 1, true, " 5"};
        QTest::newRow("profit, all bounds, leading blank in the count")
            << all
            << QStringLiteral(
                   " select  top  5 with ties  KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from ( select KEA006,"
                   "sum(KEA025) as KEA025A,1 as SIGN  from JSKKEA where (1=1) and KEA006>='S001' and KEA006<='S009'"
                   " and KEA003>='20250101' and KEA003<='20250331'  group by KEA006 union  select KFA006 as KEA006,"
                   "sum(KFA025) as KEA025A,(-1) as SIGN  from JSKKFA where (1=1) and KFA006>='S001' and KFA006<='S009'"
                   " and KFA003>='20250101' and KFA003<='20250331'  group by KFA006  union all  select LNA021 as KEA006,"
                   "sum(LNA013*LNA015) as KEA025A,1 as SIGN from JSKLNA  where (LNA001='33' or LNA001='34')"
                   " and LNA021>='S001' and LNA021<='S009' and LNA006>='20250101' and LNA006<='20250331'"
                   "  group by LNA021) as Temp1,QAVDBA where DBA001=KEA006  group by KEA006,DBA002 order by KEA025A desc");
        all.basis = 2;
        all.count = QStringLiteral("5 ");
        QTest::newRow("quantity, all bounds") << all << quantityAllBounds;
        // The radio group has no such index, so statementText writes 3 into the array itself. The
        // builder treats it like 2.
        all.basis = 3;
        QTest::newRow("basis 3 is quantity") << all << quantityAllBounds;
        // An empty bound adds no condition at all, and a blank count leaves out the top clause
        // although the switch is on.
        Fields startOnly{"2025/02", "", "", "", 1, true, "   "};
        QTest::newRow("start only, blank count")
            << startOnly
            << QStringLiteral(
                   " select  KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from ( select KEA006,sum(KEA025) as KEA025A,"
                   "1 as SIGN  from JSKKEA where (1=1) and KEA003>='20250201'  group by KEA006 union  select KFA006 as"
                   " KEA006,sum(KFA025) as KEA025A,(-1) as SIGN  from JSKKFA where (1=1) and KFA003>='20250201'"
                   "  group by KFA006  union all  select LNA021 as KEA006,sum(LNA013*LNA015) as KEA025A,1 as SIGN"
                   " from JSKLNA  where (LNA001='33' or LNA001='34') and LNA006>='20250201'  group by LNA021)"
                   " as Temp1,QAVDBA where DBA001=KEA006  group by KEA006,DBA002 order by KEA025A desc");
        // The quote in S0'1 is doubled inside the literal. The end day is 31 whatever the month:
        // compared as text, 20250228 still sorts before 20250231, so the whole of February is
        // included. A count of 0 is a number and is written as top 0.
        Fields endOnly{"", "2025/02", "", "S0'1", 0, true, "0"};
        QTest::newRow("end only, quote in a bound, count 0")
            << endOnly
            << QStringLiteral(
                   " select  top 0 with ties  KEA006,DBA002,sum(KEA025A*SIGN) as KEA025A from ( select KEA006,"
                   "sum(KEA025) as KEA025A,1 as SIGN  from JSKKEA where (1=1) and KEA006<='S0''1' and KEA003<='20250231'"
                   "  group by KEA006 union  select KFA006 as KEA006,sum(KFA025) as KEA025A,(-1) as SIGN  from JSKKFA"
                   " where (1=1) and KFA006<='S0''1' and KFA003<='20250231'  group by KFA006 ) as Temp1,QAVDBA"
                   " where DBA001=KEA006  group by KEA006,DBA002 order by KEA025A desc");
        // BuildCondition refuses this count, yet the array can still be handed to the builder,
        // which must leave the clause out on its own.
        Fields refused{"", "", "", "", 0, true, "5x"};
        QTest::newRow("a count that is not a number never enters") << refused << amount;
        // Only the checked digits, with their blanks, reach the statement.
        const QString none = amount;
        // The first 15 characters of the amount text are " select  KEA006": one blank, six
        // letters, two blanks, six characters. They are exchanged for the same opening with the
        // top clause in it, so this must follow any change to the start of that text.
        const auto amountTop = [&amount](const char *count) {
            QString s = amount;
            return s.replace(0, 15, QStringLiteral(" select  top %1 with ties  KEA006").arg(QLatin1String(count)));
        };
        const QString nul = QStringLiteral("5") + QChar(0);
        QTest::newRow("NUL after the digits") << Fields{{}, {}, {}, {}, 0, true, nul} << none;
        // The text is joined from two literals because in "\x015" the hex escape would also take
        // the 5 and give a single character.
        QTest::newRow("control character before the digits")
            << Fields{{}, {}, {}, {}, 0, true, QStringLiteral("\x01") + QStringLiteral("5")} << none;
        // A tab is not taken for a blank: "5 " is let through above, "5\t" is not.
        QTest::newRow("tab after the digits") << Fields{{}, {}, {}, {}, 0, true, "5\t"} << none;
        // Twenty digits go beyond a signed 64-bit integer too, so a check that converts the text
        // has to notice its own overflow.
        QTest::newRow("twenty digits") << Fields{{}, {}, {}, {}, 0, true, "12345678901234567890"} << none;
        QTest::newRow("one above the largest count") << Fields{{}, {}, {}, {}, 0, true, "2147483648"} << none;
        QTest::newRow("the largest count")
            << Fields{{}, {}, {}, {}, 0, true, "2147483647"}
            << amountTop("2147483647");
        QTest::newRow("leading zeros as typed")
            << Fields{{}, {}, {}, {}, 0, true, "007"} << amountTop("007");
        // The limit is on the value and not on the length of the text: this one is far longer than
        // 2147483647, but its value is 1.
        QTest::newRow("leading zeros do not make a count large")
            << Fields{{}, {}, {}, {}, 0, true, "000000000000000000001"}
            << amountTop("000000000000000000001");
    }
    // Takes a form state through BuildCondition to the finished statement, and checks the separate
    // parts as well as the joined text.
    void statementText()
    {
        QFETCH(Fields, fields);
        QFETCH(QString, expected);
        auto f = form(fields);
        QVariant cond;
        // The result is not checked here, since some rows are refused, such as the one with "5x",
        // and their array is still what the builder gets.
        f->BuildCondition(cond);
        // Bases the radio group cannot hold still reach the statement builder.
        QVariantList c = cond.toList();
        // QVariant hands out lists as copies, so the changed inner list has to be put back into c,
        // and c into cond.
        QVariantList order = c.at(2).toList();
        order[0] = qint32(fields.basis);
        c[2] = order;
        cond = c;
        Tfmtvedrin4 fmt(f.get());
        QVERIFY(fmt.MakeSQLCommand(cond));
        // This part stays empty, so the from clause in the expected text comes in with the select
        // part.
        QCOMPARE(fmt.SQLFrom, QString());
        QCOMPARE(fmt.SQLWhere, QStringLiteral(" where DBA001=KEA006 "));
        QCOMPARE(fmt.SQLGroupOrder, QStringLiteral(" group by KEA006,DBA002 order by KEA025A desc"));
        QCOMPARE(fmt.joinedSQL(), expected);
        // GetSQL is called on an object that has already built the statement once, so it must
        // start afresh and not append to the earlier parts.
        QCOMPARE(fmt.GetSQL(cond), expected);
    }

    // The style is an index into StyleDecimals, which the test fills with 3 decimals for style 1
    // and 2 for style 4. So 1234.5678 shows as 1,234.568 for the quantity and as 1,234.57
    // otherwise.
    void numberStyle_followsTheBasis_data()
    {
        QTest::addColumn<int>("basis");
        QTest::addColumn<bool>("money");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("shown");   // 1234.5678 in the rows

        QTest::newRow("amount") << 0 << true << 4 << QStringLiteral("1,234.57");
        QTest::newRow("profit") << 1 << true << 4 << QStringLiteral("1,234.57");
        QTest::newRow("quantity") << 2 << false << 1 << QStringLiteral("1,234.568");
        // Without a basis the two properties part: the style is 4 as for money, but the money flag
        // is off.
        QTest::newRow("nothing chosen") << -1 << false << 4 << QStringLiteral("1,234.57");
    }
    void numberStyle_followsTheBasis()
    {
        QFETCH(int, basis);
        QFETCH(bool, money);
        QFETCH(int, style);
        QFETCH(QString, shown);
        auto f = form(Fields{});
        f->rgOrder->setItemIndex(basis);
        Tfmtvedrin4 fmt(f.get());
        // The two entries are made different so that the shown text tells which style was used.
        fmt.StyleDecimals[1] = 3;
        fmt.StyleDecimals[4] = 2;
        fmt.FormInit();
        fmt.SetupRPCtrlObj();
        fmt.SetupRPCtrlField();
        QVERIFY(fmt.FormatFlag);
        QStringList names;
        for (const auto &o : fmt.costObjects()) {
            names << o.name;
            QCOMPARE(o.money, money);
            QCOMPARE(o.style, style);
        }
        // Comparing the names also guards the loop above, which would check nothing if the list
        // were empty.
        QCOMPARE(names, (QStringList{"txtKEA025A", "lblSumKEA025A", "KEA025A"}));

        // The rows show the value in that style, wherever they are shown.
        fmt.urADODataSet1->LoadFromString(
            QStringLiteral("REPORTFW-DATASET 1\nKEA006:S\tDBA002:S\tKEA025A:F\nS01\t张三\t1234.5678\n"));
        // Applied after the load, so that the KEA025A field which the loaded text describes is the
        // one that gets the style. The code column must stay as it is.
        fmt.applyCostObjects();
        QCOMPARE(fmt.urADODataSet1->fieldByName(QStringLiteral("KEA025A"))->displayText(), shown);
        QCOMPARE(fmt.urADODataSet1->fieldByName(QStringLiteral("KEA006"))->displayText(), QStringLiteral("S01"));
    }
};

// The macro creates the application object before the test object. That order matters, because the
// m_owner member is a QWidget and cannot be built without it.
QTEST_MAIN(TestStatement)
#include "tst_statement.moc"
