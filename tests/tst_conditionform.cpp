// The condition form as a user meets it: layout, field rules, lookup, tab
// order, and the module entry that creates it.

#include "condition/vedrin4o.h"
#include "core/messagecodes.h"
#include "core/shortstring.h"
#include "core/utils.h"
#include "data/database.h"
#include "forms/dialogs.h"
#include "forms/layout.h"
#include "session/session.h"
#include "forms/plugentry.h"
#include "schema.h"

#include "data/dataset.h"
#include "forms/conditionstore.h"
#include "forms/decoder.h"
#include "support/formhost.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLibrary>
#include <QRadioButton>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTableView>
#include <QItemSelectionModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// The module's entry (forms/plugentry.h) is linked in with its objects: this
// test never loads the module file, so there is one Toptvedrin4 in the process.

class TestConditionForm : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the SQLite file inside m_dir. It is filled in by initTestCase and read by makeHost,
    // so no host can be made before the fixture has run.
    QString m_dbFile;

    // An owner window with a session on a small company file.
    std::unique_ptr<FormHost> makeHost(HostSettings settings = HostSettings())
    {
        // Whatever settings a test passes, the saved conditions go under the temporary directory.
        // The hosts of one run share that folder, so a test that must not meet values saved
        // earlier uses makeStoreLessHost.
        settings.conditionDir = m_dir.filePath(QStringLiteral("conditions"));
        auto h = FormHost::make(settings);
        // The name given here is what decoderAnswersParametersAndRows expects back when it asks
        // the decoder for USERID.
        h->session->setUser(UserRights::unrestrictedUser(QStringLiteral("admin")));
        auto db = std::make_unique<CompanyDb>();
        QString error;
        // This helper returns a value, so QVERIFY, which expands to a plain return, cannot be
        // used. A database that fails to open ends the whole run through qFatal instead.
        if (!db->open(*DbTarget::parse(m_dbFile, &error), QString(), &error))
            qFatal("fixture database: %s", qPrintable(error));
        // Ownership of the open database passes to the session, so it lives as long as the host;
        // db is empty after this line.
        h->session->setDatabase(std::move(db));
        return h;
    }

private slots:
    // Qt Test runs this once before the first test function. If a check in here fails, the tests
    // that need the company file are not run.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_dbFile = m_dir.filePath(QStringLiteral("company.db"));
        {
            // The connection and the query live in their own block so that both are destroyed
            // before removeDatabase below. Qt warns and leaves queries unusable when a connection
            // is removed while something still refers to it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(m_dbFile);
            QVERIFY(db.open());
            QString error;
            QVERIFY2(CompanySchema::create(db, CompanySchema::Engine::SQLite, &error), qPrintable(error));
            QSqlQuery q(db);
            // Other tests count on exactly these two rows: the lookup expects a row count of 2 and
            // takes S002, and the decoder test reads the name of the second row.
            QVERIFY(q.exec(QStringLiteral("insert into QAVDBA values ('S001','王小明','D01'),('S002','李美玲','D02')")));
            // CAA006 with the value F is read back through the decoder in
            // decoderAnswersParametersAndRows; a changed value here must be changed there too.
            QVERIFY(q.exec(QStringLiteral("insert into SYSPARAM values ('CAA006','F'),('CAA013','2')")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    }

    // Geometry is relative to each control's own parent, and so is the tab order. That is why
    // edYM01 and pgPageCtrl can both have order 0: the first sits on the sheet tbsBase, the second
    // outside it.
    void layoutMatchesDesign_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("tabOrder");
        QTest::newRow("edYM01") << "edYM01" << QRect(90, 14, 52, 18) << 0;
        QTest::newRow("edYM02") << "edYM02" << QRect(162, 14, 52, 18) << 1;
        QTest::newRow("edEmployee01") << "edEmployee01" << QRect(90, 43, 58, 18) << 2;
        QTest::newRow("edEmployee02") << "edEmployee02" << QRect(192, 43, 58, 18) << 3;
        QTest::newRow("spTop") << "spTop" << QRect(160, 74, 41, 18) << 4;
        QTest::newRow("UpDown1") << "UpDown1" << QRect(201, 74, 12, 18) << 5;
        QTest::newRow("chkShow") << "chkShow" << QRect(59, 76, 213, 17) << 6;
        QTest::newRow("rgOrder") << "rgOrder" << QRect(59, 105, 302, 49) << 7;
        QTest::newRow("cboStyleName") << "cboStyleName" << QRect(60, 162, 145, 18) << 8;
        QTest::newRow("pnlFixStyle") << "pnlFixStyle" << QRect(0, 182, 417, 23) << 9;
        QTest::newRow("pgPageCtrl") << "pgPageCtrl" << QRect(4, 46, 425, 232) << 0;
    }
    void layoutMatchesDesign()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, tabOrder);
        auto host = makeHost();
        // The form is a stack object with an owner, so it must be declared after host. It is then
        // destroyed first and leaves its owner; in the other order the owner would try to delete
        // an object it did not allocate. The other tests keep the same order.
        Toptvedrin4 form(&host->owner);
        auto *c = form.findChild<TControl *>(name);
        // A misspelt or missing control ends the row here with its name in the message, before the
        // null pointer is used below.
        QVERIFY2(c, qPrintable(name));
        QCOMPARE(c->geometry(), geometry);
        QCOMPARE(c->TabOrder(), tabOrder);
    }

    void defaultsAndCaptions()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        // These values belong to a form that has been constructed but not started, so they come
        // from the design and not from a saved condition.
        QCOMPARE(form.windowTitle(), QStringLiteral("业务销售分析表(汇总)"));
        QCOMPARE(form.size(), QSize(433, 305));
        QCOMPARE(form.edYM01->EditLabel()->Caption(), QStringLiteral("起止年月"));
        QCOMPARE(form.edEmployee01->Caption(), QStringLiteral("业务员"));
        QCOMPARE(form.chkShow->Caption(), QStringLiteral("只显示排名前           名业务员"));
        QVERIFY(form.chkShow->Checked());
        QCOMPARE(form.spTop->Text(), QStringLiteral("10"));
        QCOMPARE(form.UpDown1->Position(), 10);
        QCOMPARE(form.rgOrder->Items(), (QStringList{QStringLiteral("金额"), QStringLiteral("利润"), QStringLiteral("数量")}));
        QCOMPARE(form.rgOrder->ItemIndex(), 0);
        QCOMPARE(form.edYM01->MaxLength(), 8);
        QCOMPARE(form.edYM01->HotKey(), 113);
        QVERIFY(form.edYM01->EditButton()->isHidden());
        // The hidden button still keeps its place directly after the edit: the edit starts at 90
        // and is 52 wide, so the button starts at 142, with the same top and height.
        QCOMPARE(form.edYM01->EditButton()->geometry(), QRect(142, 14, 23, 18));
        // The list is compared as exact strings in this order, including the mixed case of
        // itemindex and Itemindex. Adding, renaming or reordering a stored property means changing
        // this list as well.
        QCOMPARE(form.CondStore->Items(),
                 (QStringList{"edYM01.Text", "edYM02.Text", "edEmployee01.Text", "edEmployee02.Text", "rgOrder.itemindex",
                              "chkShow.checked", "cboStyleName.Itemindex", "edtSigninID.Text", "edtNoteID.Text",
                              "spTop.Text"}));
        // The three bases side by side in one row.
        const int y0 = form.rgOrder->button(0)->y();
        // Equal y for all three buttons shows one row; the two x comparisons below then show that
        // they run from left to right in item order.
        QCOMPARE(form.rgOrder->button(1)->y(), y0);
        QCOMPARE(form.rgOrder->button(2)->y(), y0);
        QVERIFY(form.rgOrder->button(0)->x() < form.rgOrder->button(1)->x());
        QVERIFY(form.rgOrder->button(1)->x() < form.rgOrder->button(2)->x());
        // The number and its arrows sit over the blanks of the check box caption.
        const QFontMetrics fm(form.chkShow->checkBox()->font());
        // The caption is taken to start 17 pixels into the box, so with the designed x of 59 it
        // starts at 76. The next test asks the style for the real position instead of using this
        // fixed offset.
        const int textLeft = form.chkShow->x() + 13 + 4;
        const int blanksLeft = textLeft + fm.horizontalAdvance(QStringLiteral("只显示排名前"));
        // The 11 blanks must match the run of blanks in the caption checked above; with a
        // different count the gap measured here would not be the one the user sees.
        const int blanksRight = blanksLeft + fm.horizontalAdvance(QString(11, QLatin1Char(' ')));
        // QRect::right() is the last pixel inside the rectangle, hence the strict comparison. By
        // design the number starts at 160 and the arrows cover 201 to 212, so the gap must begin
        // at 160 or earlier and end after 212.
        QVERIFY2(form.spTop->x() >= blanksLeft && form.UpDown1->geometry().right() < blanksRight,
                 qPrintable(QStringLiteral("blanks %1..%2, number %3..%4").arg(blanksLeft).arg(blanksRight)
                                .arg(form.spTop->x()).arg(form.UpDown1->geometry().right())));
    }

    void checkBoxCaptionLeavesRoomForTheNumber()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.show();
        QCheckBox *box = form.chkShow->checkBox();
        // Polishing applies the style's final font and settings to the box. Measuring before that
        // could use a font the user never sees.
        box->ensurePolished();
        // Where the box really draws its caption, in its real font.
        QStyleOptionButton opt;
        opt.initFrom(box);
        opt.text = box->text();
        // The style reports where the caption begins after the indicator, so the test holds for
        // whatever indicator size and spacing the current style uses.
        const QRect contents = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
        const QFontMetrics fm = box->fontMetrics();
        const QString caption = form.chkShow->Caption();
        // Positions are mapped to the sheet tbsBase because spTop and UpDown1 give theirs relative
        // to it. Coordinates of the box itself could not be compared with them.
        const int textLeft = box->mapTo(form.tbsBase, contents.topLeft()).x();
        const int textRight = textLeft + fm.horizontalAdvance(caption);
        // A point at x equal to the width lies one pixel past the box, so a caption that ends
        // exactly there still fits. That is why the check below uses less than or equal.
        const int boxRight = box->mapTo(form.tbsBase, QPoint(box->width(), 0)).x();
        // The measured figures go into the message of both checks, since a failure here depends on
        // the font and style of the machine that ran it.
        const QString figures = QStringLiteral("caption %1..%2 in a box ending at %3 (font %4)")
                                    .arg(textLeft).arg(textRight).arg(boxRight).arg(QFontInfo(box->font()).family());
        QVERIFY2(textRight <= boxRight, qPrintable(figures));
        // Six characters stand before the blanks, so the expected index is 6. A result of -1 means
        // the caption has lost its run of 11 blanks, and the measurements below would then be
        // meaningless.
        const int blanks = caption.indexOf(QString(11, QLatin1Char(' ')));
        QVERIFY(blanks > 0);
        const int blanksLeft = textLeft + fm.horizontalAdvance(caption.left(blanks));
        const int blanksRight = blanksLeft + fm.horizontalAdvance(caption.mid(blanks, 11));
        QVERIFY2(form.spTop->x() >= blanksLeft && form.UpDown1->geometry().right() < blanksRight,
                 qPrintable(QStringLiteral("blanks %1..%2, number and arrows %3..%4; %5")
                                .arg(blanksLeft).arg(blanksRight).arg(form.spTop->x())
                                .arg(form.UpDown1->geometry().right()).arg(figures)));
    }

    void anchoredControlsKeepTheirDesignSize()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.show();
        // The sheet with the note has to be the current one, and the pending layout events have to
        // be handled, before its controls have the size the page control gives them.
        form.pgPageCtrl->tabWidget()->setCurrentWidget(form.tbsSigninNote);
        QCoreApplication::processEvents();
        // Anchored on all sides, the note keeps its designed size in the
        // sheet the page control really gives it (a few pixels of frame aside).
        QVERIFY2(std::abs(form.mmoNote->height() - 86) <= 4, qPrintable(QString::number(form.mmoNote->height())));
        QVERIFY2(std::abs(form.edtSignin->width() - 403) <= 4, qPrintable(QString::number(form.edtSignin->width())));
        // And follows the form when it grows.
        const int before = form.mmoNote->width();
        // Comparing the growth instead of an absolute width takes the frame out of the sum: 40
        // pixels more on the page control must give exactly 40 more on the note, with no
        // tolerance.
        form.pgPageCtrl->setWidth(form.pgPageCtrl->Width() + 40);
        QCoreApplication::processEvents();
        QCOMPARE(form.mmoNote->width(), before + 40);
    }

    // Each row types after the default 10, so accepted digits are appended: 25 gives 1025. The
    // field does not hold typing to the arrows' limit of 100, and in the mixed row the refused x
    // does not keep the 8 from being accepted.
    void topKeyFilter_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("expected");
        QTest::newRow("digits are inserted") << "25" << "1025";
        QTest::newRow("a letter is ignored") << "a" << "10";
        QTest::newRow("a minus sign is ignored") << "-" << "10";
        QTest::newRow("a point is ignored") << "." << "10";
        QTest::newRow("a blank is ignored") << " " << "10";
        QTest::newRow("a full-width digit is ignored") << QStringLiteral("５") << "10";
        QTest::newRow("mixed") << "7x8" << "1078";
    }
    void topKeyFilter()
    {
        QFETCH(QString, keys);
        QFETCH(QString, expected);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        QLineEdit *edit = form.spTop->lineEdit();
        // Position 2 is the end of the default text 10. Without it the expected results would
        // depend on where the cursor happens to stand in a new form.
        edit->setCursorPosition(2);
        for (const QChar c : keys) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(static_cast<QWidget *>(edit), c.toLatin1(), Qt::NoModifier);
            } else {
                // QTest's character version of keyClick takes a plain char, so a character beyond
                // ASCII is sent as a hand-made key press that carries it as text, with no key
                // code.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(edit, &press);
            }
        }
        QCOMPARE(form.spTop->Text(), expected);
    }

    // Here several characters arrive in a single event, and each has to be judged by itself. For
    // 3a4 the 3 and the 4 stay and the a is dropped, giving 1034; refusing or accepting the text
    // as a whole would give 10 or 103a4.
    void topFiltersTextTypedAtOnce_data()
    {
        QTest::addColumn<bool>("inputMethod");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letters committed") << true << "xy" << "10";
        QTest::newRow("digits and letters committed") << true << "3a4" << "1034";
        QTest::newRow("full-width digits committed") << true << QStringLiteral("５６") << "10";
        QTest::newRow("digits committed") << true << "25" << "1025";
        QTest::newRow("one key typing several") << false << "7x" << "107";
    }
    void topFiltersTextTypedAtOnce()
    {
        QFETCH(bool, inputMethod);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        QLineEdit *edit = form.spTop->lineEdit();
        edit->setCursorPosition(2);
        if (inputMethod) {
            // Text committed by an input method reaches the edit without any key press, so a
            // filter that looked at key events alone would let it through unseen.
            QInputMethodEvent commit;
            commit.setCommitString(typed);
            QCoreApplication::sendEvent(edit, &commit);
        } else {
            // One key press can carry more than one character as its text. Of 7x the digit is kept
            // and the letter dropped, which gives 107.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, typed);
            QCoreApplication::sendEvent(edit, &press);
        }
        QCOMPARE(form.spTop->Text(), expected);
    }

    // The editing keys work in the number as in any field; what the field
    // refuses as typed it refuses pasted by key too. Real X11 keys carry a
    // control character as their text, QTest's the letter.
    void topTakesEditingKeys_data()
    {
        // The keys column is a small script that the test reads character by character. Besides
        // the two forms named here, a > moves the cursor to the end, a leading ! asks for control
        // characters as event text, and anything else is typed as it stands.
        QTest::addColumn<QString>("keys");   // ^X: Ctrl+X, ^+Z: Ctrl+Shift+Z
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("expected");
        // Every row in the loop is made twice, once with the letter's own event and once with a
        // control character as text, so a filter that judges keys by their text alone cannot pass
        // by handling one kind.
        for (const bool controlText : {false, true}) {
            const char *const tag = controlText ? " (control text)" : "";
            QTest::addRow("select all, then a digit%s", tag) << QString::fromLatin1(controlText ? "!^A5" : "^A5") << "" << "5";
            // Select all and copy put 10 on the clipboard, > drops the selection and moves to the
            // end, and the paste adds it there: 1010. Without the > the paste would replace the
            // selection and the text would still be 10.
            QTest::addRow("copy and paste%s", tag) << QString::fromLatin1(controlText ? "!^A^C>^V" : "^A^C>^V") << "" << "1010";
            // An emptied field stays empty here because the focus does not leave it; the default
            // of 10 comes back on exit, as topExitRestoresDefault checks.
            QTest::addRow("cut%s", tag) << QString::fromLatin1(controlText ? "!^A^X" : "^A^X") << "" << "";
            QTest::addRow("undo%s", tag) << QString::fromLatin1(controlText ? "!>7^Z" : ">7^Z") << "" << "10";
            QTest::addRow("redo%s", tag) << QString::fromLatin1(controlText ? "!>7^Z^+Z" : ">7^Z^+Z") << "" << "107";
            // Pasted text is filtered character by character like typed text: from a7b the 7
            // survives and lands after 10, giving 107.
            QTest::addRow("pasted letters refused%s", tag) << QString::fromLatin1(controlText ? "!>^V" : ">^V") << "a7b" << "107";
            QTest::addRow("pasted full-width digits refused%s", tag)
                << QString::fromLatin1(controlText ? "!>^V" : ">^V") << QStringLiteral("５") << "10";
        }
        QTest::newRow("a control letter that is no editing key") << "^B" << "" << "10";
    }
    void topTakesEditingKeys()
    {
        QFETCH(QString, keys);
        QFETCH(QString, clipboard);
        QFETCH(QString, expected);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.show();
        // Focus and editing keys depend on the form being the active window, so the test asks for
        // activation and waits for it before it sets the focus.
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QLineEdit *edit = form.spTop->lineEdit();
        edit->setFocus();
        // The clipboard is shared by the whole process and beyond, so every row sets it, even to
        // empty text. Otherwise a paste could bring in what an earlier row copied.
        QApplication::clipboard()->setText(clipboard);
        const bool controlText = keys.startsWith(u'!');
        // The scan starts after a leading !, which is a mark for the test and not a key to press.
        for (qsizetype i = controlText ? 1 : 0; i < keys.size(); ++i) {
            const QChar c = keys.at(i);
            if (c == u'>') {
                // Passing false moves the cursor without marking, which also clears a selection
                // left by ^A.
                edit->end(false);
            } else if (c == u'^') {
                Qt::KeyboardModifiers mods = Qt::ControlModifier;
                // A ^ must be followed by a capital letter, or by + and a capital letter, because
                // the characters after it are read without a check for the end. For ^+Z the index
                // moves over the + here and on to the Z below.
                if (keys.at(i + 1) == u'+') {
                    mods |= Qt::ShiftModifier;
                    ++i;
                }
                const char letter = keys.at(++i).toLatin1();
                // Both the Qt key codes and the letters run in unbroken order, so the distance
                // from A carries over: V is 21 past A and gives Qt::Key_V.
                const auto key = Qt::Key(Qt::Key_A + (letter - 'A'));
                if (controlText) {
                    // Control characters count from 1 for A, so Ctrl+V carries character 22 and
                    // Ctrl+Z character 26. The event is built by hand because QTest would put the
                    // letter into the text.
                    QKeyEvent press(QEvent::KeyPress, key, mods, QString(QChar(letter - 'A' + 1)));
                    QCoreApplication::sendEvent(edit, &press);
                } else {
                    QTest::keyClick(static_cast<QWidget *>(edit), key, mods);
                }
            } else {
                QTest::keyClick(static_cast<QWidget *>(edit), c.toLatin1());
            }
        }
        QCOMPARE(form.spTop->Text(), expected);
    }

    void topBackspaceDeletes()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.spTop->lineEdit()->setCursorPosition(2);
        QTest::keyClick(static_cast<QWidget *>(form.spTop->lineEdit()), Qt::Key_Backspace);
        QCOMPARE(form.spTop->Text(), QStringLiteral("1"));
        // The key handler is also called directly with character 8, the backspace. The variable
        // must still hold 8 afterwards, which shows that the digit filter lets this character pass
        // although it is no digit.
        QChar bs(8);
        form.spTopKeyPress(form.spTop, bs);
        QCOMPARE(bs, QChar(8));
    }

    // Only text of length zero is replaced on exit. Zero, leading zeros and blanks are kept as
    // they are, so code that reads the number cannot count on a tidy value.
    void topExitRestoresDefault_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("after");
        QTest::newRow("empty becomes 10") << "" << "10";
        QTest::newRow("zero stays") << "0" << "0";
        QTest::newRow("leading zeros stay") << "007" << "007";
        QTest::newRow("blanks stay") << "  " << "  ";
    }
    void topExitRestoresDefault()
    {
        QFETCH(QString, typed);
        QFETCH(QString, after);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.show();
        // Setting the text from code gets round the key filter, which is how the row with blanks
        // can exist at all; typed blanks are refused, as topKeyFilter shows.
        form.spTop->setText(typed);
        // Focus really leaves the field: the exit event comes from the edit.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        // The event is sent straight to the inner edit, so the test needs neither an active window
        // nor a second field to move to.
        QCoreApplication::sendEvent(form.spTop->lineEdit(), &out);
        QCOMPARE(form.spTop->Text(), after);
    }

    // The separators differ from the slash seen in the other period tests, and one is not ASCII.
    // The rows guard against code that recognises an empty period by one fixed separator.
    void emptyPeriodWithTheHostsSeparator_data()
    {
        QTest::addColumn<bool>("roc");
        QTest::addColumn<QString>("separator");
        QTest::newRow("colon") << false << ":";
        QTest::newRow("year sign") << false << QStringLiteral("年");
        QTest::newRow("year sign, roc") << true << QStringLiteral("年");
    }
    void emptyPeriodWithTheHostsSeparator()
    {
        QFETCH(bool, roc);
        QFETCH(QString, separator);
        HostSettings settings;
        settings.dateFlag = roc;
        settings.dateSeparator = separator;
        auto host = makeHost(settings);
        Toptvedrin4 form(&host->owner);
        // Both fields get the mask for the row's separator, since the condition takes its period
        // from the two of them together.
        for (TurMaskEdit *ym : {form.edYM01, form.edYM02})
            ym->setEditMask(GetDateFormat(roc, separator, 6));
        // This makes sure the case is the intended one: an empty masked field still returns its
        // separator, so its text is not empty and a simple isEmpty test would take it for a
        // period.
        QVERIFY2(form.edYM01->Text().contains(separator), qPrintable(form.edYM01->Text()));
        QVariant cond;
        QVERIFY2(form.MakeCondition(cond), qPrintable(form.edYM01->Text()));
        QVERIFY(host->ui->messages.isEmpty());
        // The first entry of the condition is the period as a from and to pair. For two blank
        // fields it has to be two empty strings, with no separator left over, and no message may
        // have been shown.
        QCOMPARE(cond.toList().value(0).toList(), (QVariantList{QString(), QString()}));
    }

    // A host whose forms neither read nor write saved conditions: a form
    // started there begins from what the test set.
    std::unique_ptr<FormHost> makeStoreLessHost()
    {
        // Without this a started form could load a condition saved by an earlier test in the
        // shared folder, and the text or basis set beforehand would be overwritten.
        HostSettings settings;
        settings.useConditionStore = false;
        return makeHost(settings);
    }

    // The started form, as the window shows it, its first field focused.
    static bool showStarted(Toptvedrin4 &form)
    {
        // A form that refuses to start is not shown, and the caller's QVERIFY reports it. Values a
        // test wants to see at opening must therefore be set before this call.
        if (!form.Start())
            return false;
        form.show();
        QApplication::setActiveWindow(&form);
        return QTest::qWaitForWindowActive(&form);
    }

    // A period field takes typing from its first empty place however it is
    // entered: the first field of the opened form, Tab, Shift+Tab, a click
    // past what it holds.
    void periodTakesTypingOnEntry_data()
    {
        // The before column is set before the form starts, and typed comes after the field is
        // entered. The digits are typed without a separator: the mask supplies it, so 202607 reads
        // back as 2026/07.
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("expected");
        QTest::newRow("opened form, empty") << "open" << "edYM01" << "" << "202607" << "2026/07";
        // A filled field is replaced from its start, so 202501 followed by typing 202607 must give
        // 2026/07 with nothing of the old period left.
        QTest::newRow("opened form, filled: typing replaces") << "open" << "edYM01" << "202501" << "202607" << "2026/07";
        QTest::newRow("tab into an empty field") << "tab" << "edYM02" << "" << "202612" << "2026/12";
        QTest::newRow("tab into a filled field") << "tab" << "edYM02" << "202512" << "202603" << "2026/03";
        QTest::newRow("shift+tab back") << "backtab" << "edYM02" << "" << "202604" << "2026/04";
        QTest::newRow("click past the end, empty") << "click" << "edYM01" << "" << "202601" << "2026/01";
        QTest::newRow("click in the blanks, empty") << "click-middle" << "edYM02" << "" << "202601" << "2026/01";
        // With 20260 already there, the click lands beyond the text but the cursor goes to the one
        // free place, so a single 7 completes 2026/07.
        QTest::newRow("click past the typed text") << "click" << "edYM01" << "20260" << "7" << "2026/07";
    }
    void periodTakesTypingOnEntry()
    {
        QFETCH(QString, entry);
        QFETCH(QString, field);
        QFETCH(QString, before);
        QFETCH(QString, typed);
        QFETCH(QString, expected);
        auto host = makeStoreLessHost();
        Toptvedrin4 form(&host->owner);
        auto *target = form.findChild<TurMaskEdit *>(field);
        target->setText(before);
        QVERIFY(showStarted(form));
        // Every row begins in the first field, whatever field it is about. For the open rows this
        // is already the entry under test, so none of the branches below applies to them.
        QCOMPARE(QApplication::focusWidget(), form.edYM01->lineEdit());
        QLineEdit *edit = target->lineEdit();
        if (entry == QLatin1String("tab")) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        } else if (entry == QLatin1String("backtab")) {
            // The salesperson field directly follows edYM02 in the tab order, so one Shift+Tab
            // from here enters the period field backwards.
            form.edEmployee01->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        } else if (entry.startsWith(QLatin1String("click"))) {
            // Entered from another field, as a click does.
            form.spTop->lineEdit()->setFocus(Qt::MouseFocusReason);
            // A click aims either near the right edge, past any text, or at the middle, which in
            // an empty field falls among the mask's blanks.
            const int x = entry == QLatin1String("click") ? edit->width() - 2 : edit->width() / 2;
            QTest::mouseClick(edit, Qt::LeftButton, Qt::NoModifier, QPoint(x, edit->height() / 2));
        }
        // Checking the focus before typing separates a failed entry from a wrong cursor position,
        // which would show only in the text.
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, typed);
        QCOMPARE(target->Text(), expected);
    }

    // Back in the field after another window or a menu had the focus: the
    // cursor stays where the user left it.
    void periodKeepsItsCursorWhenTheWindowReturns()
    {
        auto host = makeStoreLessHost();
        Toptvedrin4 form(&host->owner);
        QVERIFY(showStarted(form));
        QLineEdit *edit = form.edYM01->lineEdit();
        QTest::keyClicks(edit, QStringLiteral("2026"));
        // The reason in the event is what tells this case from Tab or a click: the window lost and
        // regained activation, but the user did not leave the field. Sending both events directly
        // avoids opening a real second window.
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(edit, &out);
        QFocusEvent in(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
        QCoreApplication::sendEvent(edit, &in);
        // A selection here would make the next digits replace 2026. With the cursor kept after the
        // year, 07 completes the month instead.
        QVERIFY(!edit->hasSelectedText());
        QTest::keyClicks(edit, QStringLiteral("07"));
        QCOMPARE(form.edYM01->Text(), QStringLiteral("2026/07"));
    }

    // Esc on an open drop-down closes the drop-down; the next Esc the form.
    void escapeClosesTheDropDownFirst()
    {
        auto host = makeStoreLessHost();
        Toptvedrin4 form(&host->owner);
        QVERIFY(showStarted(form));
        // The named control wraps a real QComboBox, which is needed for the click and for the
        // later comparison with the focus widget.
        auto *combo = form.cboStyleName->findChild<QComboBox *>();
        QVERIFY(combo);
        QTest::mouseClick(combo, Qt::LeftButton);
        QWidget *popup = QApplication::activePopupWidget();
        QVERIFY2(popup, "the drop-down opened");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!QApplication::activePopupWidget());
        // A button's key clicks it a moment later: give the close its time.
        QVERIFY2(!QTest::qWaitFor([&] { return !form.isVisible(); }, 500), "the first Esc closed the form");
        // The window system gives the form back its activation (this
        // platform leaves it with the hidden list).
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The focus has to be back on the closed drop-down, because the second Esc is sent to it
        // and must get from there to the form.
        QCOMPARE(QApplication::focusWidget(), combo);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // The wait ends as soon as the form is hidden; the 3000 milliseconds are an upper limit
        // for slow machines and cost nothing when the form closes at once.
        QVERIFY2(QTest::qWaitFor([&] { return !form.isVisible(); }, 3000), "the second Esc closes the form");
    }

    void checkBoxCouplesTopControls()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        // A value other than the default 10 is needed here, otherwise a number wrongly reset while
        // switched off would look the same as one that was kept.
        form.spTop->setText(QStringLiteral("25"));
        // click() toggles the inner box and sends its signals as a user's click does, so the
        // form's own handler runs and couples the controls.
        form.chkShow->checkBox()->click();
        QVERIFY(!form.chkShow->Checked());
        QVERIFY(!form.spTop->Enabled());
        QVERIFY(!form.UpDown1->Enabled());
        QCOMPARE(form.spTop->Text(), QStringLiteral("25"));
        form.chkShow->checkBox()->click();
        QVERIFY(form.spTop->Enabled());
        QVERIFY(form.UpDown1->Enabled());
        QCOMPARE(form.spTop->Text(), QStringLiteral("25"));
    }

    // The number stays within 0 and 100 and does not wrap. From 98 five clicks give 99 and 100,
    // and the other three change nothing. The last row shows that stepping goes on from the typed
    // text and not from the last arrow position.
    void upDownStopsAtBounds_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up from 10") << "10" << 1 << 3 << "13";
        QTest::newRow("stops at 100") << "98" << 1 << 5 << "100";
        QTest::newRow("stops at 0") << "2" << -1 << 5 << "0";
        QTest::newRow("no wrap below 0") << "0" << -1 << 1 << "0";
        QTest::newRow("continues from a typed number") << "57" << 1 << 1 << "58";
    }
    void upDownStopsAtBounds()
    {
        QFETCH(QString, start);
        QFETCH(int, direction);
        QFETCH(int, clicks);
        QFETCH(QString, expected);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.show();
        form.spTop->setText(start);
        // Only the sign of direction counts: it picks one of the two arrow buttons, which is then
        // clicked as often as the row says.
        QToolButton *arrow = direction > 0 ? form.UpDown1->upButton() : form.UpDown1->downButton();
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(arrow, Qt::LeftButton);
        QCOMPARE(form.spTop->Text(), expected);
    }

    // The arrow keys pressed in the number field follow the same limits as the arrow buttons: from
    // 99 three presses up end at 100, and from 1 three presses down end at 0.
    void arrowKeysStepTheNumber_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("expected");
        QTest::newRow("up from 10") << "10" << int(Qt::Key_Up) << 3 << "13";
        QTest::newRow("down from 10") << "10" << int(Qt::Key_Down) << 2 << "8";
        QTest::newRow("stops at 100") << "99" << int(Qt::Key_Up) << 3 << "100";
        QTest::newRow("stops at 0, no wrap") << "1" << int(Qt::Key_Down) << 3 << "0";
        QTest::newRow("continues from a typed number") << "57" << int(Qt::Key_Down) << 1 << "56";
    }
    void arrowKeysStepTheNumber()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(QString, expected);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.spTop->setText(start);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(static_cast<QWidget *>(form.spTop->lineEdit()), Qt::Key(key));
        QCOMPARE(form.spTop->Text(), expected);
        // The text and the position of UpDown1 are two separate values. Both are checked, because
        // a step that changed one of them alone would make the next step start from the wrong
        // number.
        QCOMPARE(form.UpDown1->Position(), expected.toInt());
    }

    void lookupLandsInTheAskingControl_data()
    {
        QTest::addColumn<QString>("asking");
        QTest::addColumn<bool>("byKey");
        QTest::newRow("F2 on the last salesperson") << "edEmployee02" << true;
        QTest::newRow("button of the first salesperson") << "edEmployee01" << false;
    }
    void lookupLandsInTheAskingControl()
    {
        QFETCH(QString, asking);
        QFETCH(bool, byKey);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        // The two fields hold different texts so that the test can tell which one supplied the
        // search text and whether the other one was touched.
        form.edEmployee01->setText(QStringLiteral("A"));
        form.edEmployee02->setText(QStringLiteral("B"));
        // The host's interaction object returns queued answers instead of opening a window. With
        // nothing queued a lookup counts as cancelled, which a later test uses.
        host->ui->lookupAnswers << QStringLiteral("S002");
        auto *edit = form.findChild<TurButtonEdit *>(asking);
        if (byKey)
            QTest::keyClick(static_cast<QWidget *>(edit->lineEdit()), Qt::Key_F2);
        else
            edit->button()->click();
        QCOMPARE(host->ui->lookups.size(), 1);
        // Both salespersons are offered although neither code contains A or B. The field's text is
        // handed over as the search, and the rows are not cut down by it beforehand.
        QCOMPARE(host->ui->lookups.first().rowCount, 2);
        QCOMPARE(host->ui->lookups.first().resultFields, QStringList{QStringLiteral("DBA001")});
        // Titled after what is looked up, searching for what the field holds.
        QCOMPARE(host->ui->lookups.first().title, QStringLiteral("业务员"));
        QCOMPARE(host->ui->lookups.first().search, asking == QLatin1String("edEmployee01") ? QStringLiteral("A")
                                                                                           : QStringLiteral("B"));
        QCOMPARE(edit->Text(), QStringLiteral("S002"));
        // The answer must land in the field that asked. The other one has to keep its letter,
        // whichever of the two was used.
        TurButtonEdit *other = edit == form.edEmployee01 ? form.edEmployee02 : form.edEmployee01;
        QCOMPARE(other->Text(), other == form.edEmployee01 ? QStringLiteral("A") : QStringLiteral("B"));
    }

    // The real lookup window: it opens on the field's text, and the arrow
    // keys move the highlight while the search box keeps the focus.
    void lookupWindow_searchesAndMovesWithTheArrows()
    {
        TurADODataSet rows;
        rows.addField(QStringLiteral("DBA001"), FieldType::String);
        rows.addField(QStringLiteral("DBA002"), FieldType::String);
        rows.open();
        // The first element is written out as a std::pair because it fixes the element type of the
        // list; the plain braces after it could not be deduced by themselves.
        for (const auto &[code, name] : {std::pair{"S001", "张三"}, {"S002", "李四"}, {"X003", "王五"}})
            rows.appendRecord({QString::fromLatin1(code), QString::fromUtf8(name)});
        GuiInteraction gui;
        QString title, searched;
        // chooseRow blocks in the dialog's own event loop, so the user's part is queued first and
        // runs once that loop is going. The captured locals outlive it, since chooseRow returns
        // only after the dialog has closed.
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            title = dialog->windowTitle();
            auto *box = dialog->findChild<QLineEdit *>();
            QVERIFY(box);
            searched = box->text();
            // The keys go to the search box and not to the table. The highlight starts on S001,
            // the first row found for S0, and one Down moves it to S002, which Return then
            // accepts.
            QTest::keyClick(box, Qt::Key_Down);
            QTest::keyClick(box, Qt::Key_Return);
        });
        const QString chosen = gui.chooseRow(nullptr, QStringLiteral("业务员"), QStringLiteral("S0"), &rows,
                                             {QStringLiteral("DBA001")});
        QVERIFY2(title.contains(QStringLiteral("业务员")), qPrintable(title));
        QCOMPARE(searched, QStringLiteral("S0"));
        QCOMPARE(chosen, QStringLiteral("S002")); // X003 is not among what S0 finds
    }

    // Typing into the search box of a long list: the first row found is the
    // current one, selected and in full view, not scrolled out of sight.
    void lookupWindow_typedSearchShowsTheFoundRow()
    {
        TurADODataSet rows;
        rows.addField(QStringLiteral("DBA001"), FieldType::String);
        rows.addField(QStringLiteral("DBA002"), FieldType::String);
        rows.open();
        // The number is padded to three digits, giving S001 to S060. The list has to be long
        // enough that the row searched for can be out of sight after moving down.
        for (int i = 1; i <= 60; ++i)
            rows.appendRecord({QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("业务员%1").arg(i)});
        GuiInteraction gui;
        QString found;
        bool selected = false, inView = false;
        QTimer::singleShot(0, [&] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto *box = dialog->findChild<QLineEdit *>();
            auto *table = dialog->findChild<QTableView *>();
            QVERIFY(box && table);
            // The check for a row in view compares real positions, and these are settled only once
            // the dialog has been laid out and exposed.
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            // Down the list first, as a user looking would.
            for (int i = 0; i < 40; ++i)
                QTest::keyClick(box, Qt::Key_Down);
            // S01 is found in S010 to S019 and not in S001, so S010 is the first hit. It lies
            // above the rows reached by the 40 presses, so the table has to scroll back to show
            // it.
            QTest::keyClicks(box, QStringLiteral("S01"));
            QApplication::processEvents();
            const QModelIndex current = table->currentIndex();
            // The current cell may be in any column, so the code is read from column 0 of its row.
            found = current.siblingAtColumn(0).data().toString();
            selected = table->selectionModel()->isRowSelected(current.row(), current.parent());
            // visualRect is given in viewport coordinates, so it is compared with the viewport's
            // own rectangle. contains asks for the whole cell, and a row cut off at the edge
            // fails.
            inView = table->viewport()->rect().contains(table->visualRect(current));
            QTest::keyClick(box, Qt::Key_Return);
        });
        const QString chosen = gui.chooseRow(nullptr, QStringLiteral("业务员"), QString(), &rows, {QStringLiteral("DBA001")});
        // The state was copied out while the dialog was still open and is judged here, after it
        // has gone. The last check then confirms that Return takes the row that was shown as
        // found.
        QCOMPARE(found, QStringLiteral("S010"));
        QVERIFY2(selected, "the found row is not highlighted");
        QVERIFY2(inView, "the found row is not in view");
        QCOMPARE(chosen, QStringLiteral("S010"));
    }

    void lookupCancelledOrOnPeriodChangesNothing()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        form.edEmployee01->setText(QStringLiteral("S001"));
        QTest::keyClick(static_cast<QWidget *>(form.edEmployee01->lineEdit()), Qt::Key_F2); // no answer queued: cancelled
        QCOMPARE(form.edEmployee01->Text(), QStringLiteral("S001"));
        form.edYM01->setText(QStringLiteral("202501"));
        // F2 in a period field opens no lookup, which leaves the count below at the one made by
        // the salesperson field.
        QTest::keyClick(static_cast<QWidget *>(form.edYM01->lineEdit()), Qt::Key_F2);
        QCOMPARE(host->ui->lookups.size(), 1); // only the salesperson asked
        QCOMPARE(form.edYM01->Text(), QStringLiteral("202501"));
    }

    void decoderAnswersParametersAndRows()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        QCOMPARE(form.Decoder->GetInfo(7, QStringLiteral("CAA006")), QStringLiteral("F"));
        // An unknown parameter gives an empty string and no message, as the check on the empty
        // message list further down confirms.
        QCOMPARE(form.Decoder->GetInfo(7, QStringLiteral("NOSUCHKEY")), QString());
        QCOMPARE(form.Decoder->GetInfo(1, QStringLiteral("USERID")), QStringLiteral("admin"));
        // The query result travels as a string from the decoder into the data set. The order by
        // clause fixes the row order that the check on the second row depends on.
        form.ChartDataSet->LoadFromString(
            form.Decoder->GetSQLData(QStringLiteral("select DBA001,DBA002 from QAVDBA order by DBA001"), 0));
        QVERIFY(form.ChartDataSet->active());
        QCOMPARE(form.ChartDataSet->recordCount(), 2);
        // Rows and columns count from 0, so this is the second row, S002, and its second column,
        // DBA002.
        QCOMPARE(form.ChartDataSet->value(1, 1).toString(), QStringLiteral("李美玲"));
        QVERIFY(host->ui->messages.isEmpty());
        // A failing statement: the database's text is shown and no rows come back.
        form.ChartDataSet->LoadFromString(form.Decoder->GetSQLData(QStringLiteral("select DBA001 from NOSUCHTABLE"), 0));
        // The data set held two rows from the query before. A failed statement must leave it
        // empty, so old rows cannot be taken for the new result.
        QCOMPARE(form.ChartDataSet->recordCount(), 0);
        QCOMPARE(host->ui->messages.size(), 1);
        QCOMPARE(host->ui->messages.first().code, QStringLiteral("900000002"));
        QVERIFY2(host->ui->messages.first().text.contains(QStringLiteral("NOSUCHTABLE")), qPrintable(host->ui->messages.first().text));
    }

    // No basis chosen (restored or set): the grid says so, as the user's
    // to mend; a chart whose format cannot be made is no database fault.
    void noBasisIsNoFault()
    {
        auto host = makeStoreLessHost();
        Toptvedrin4 form(&host->owner);
        // An index of -1 means that no radio button is chosen. It is set before Start, and the
        // host without a store makes sure that no saved basis replaces it.
        form.rgOrder->setItemIndex(-1);
        QVERIFY(form.Start());
        form.actGridClick(nullptr);
        QCOMPARE(form.lastRunStatus(), TRPBaseOpt::RunStatus::NoBasisChosen);
        QCOMPARE(host->ui->messages.size(), 1);
        QCOMPARE(host->ui->messages.first().code, QString::fromLatin1(MessageCode::NoBasisChosen));
        // Clearing the list lets the next check count the chart's message alone.
        host->ui->messages.clear();
        // An empty form class leaves the chart nothing to create its format from. The user must
        // then get the message that the report was not made, and exactly one message.
        form.RPBaseFmtClass = FormClass();
        form.DoChart();
        QCOMPARE(host->ui->messages.size(), 1);
        QCOMPARE(host->ui->messages.first().code, QString::fromLatin1(MessageCode::ReportNotMade));
    }

    void tabOrderFollowsDesign()
    {
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        QStringList names;
        // The sequence also holds unnamed helper widgets and the two labels, which are no stops of
        // interest here; they are filtered out so that the design order of the ten controls can be
        // compared.
        for (QWidget *w : Layout::tabSequence(form.tbsBase))
            if (!w->objectName().isEmpty() && w->objectName() != QLatin1String("lblStyleName")
                && w->objectName() != QLatin1String("lblFixStyle"))
                names << w->objectName();
        QCOMPARE(names, (QStringList{"edYM01", "edYM02", "edEmployee01", "edEmployee02", "spTop", "UpDown1", "chkShow",
                                     "rgOrder", "cboStyleName", "pnlFixStyle"}));
        // The Tab key walks the focusable ones in that order.
        form.show();
        QApplication::setActiveWindow(&form);
        form.edYM01->setFocus();
        QStringList walk;
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *ctl = QApplication::focusWidget();
            // The focus sits on an inner widget such as a line edit, so the walk climbs to the
            // enclosing TControl, which carries the name used in the design.
            while (ctl && !qobject_cast<TControl *>(ctl))
                ctl = ctl->parentWidget();
            walk << (ctl ? ctl->objectName() : QStringLiteral("?"));
        }
        // UpDown1 has a place in the design order between spTop and chkShow but takes no focus, so
        // the Tab key goes straight from the number to the check box.
        QCOMPARE(walk, (QStringList{"edYM02", "edEmployee01", "edEmployee02", "spTop", "chkShow", "rgOrder"}));
    }

    void tabKeyWalksOneChain_data()
    {
        QTest::addColumn<bool>("backward");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("walk");
        // The first name is the field the form opens in, so eleven names mean ten key presses. The
        // chain has nine stops, with the page control itself between the last field and the first,
        // and the final two names show that it closes.
        const QStringList forward{"edYM01", "edYM02", "edEmployee01", "edEmployee02", "spTop", "chkShow",
                                  "rgOrder", "cboStyleName", "pgPageCtrl", "edYM01", "edYM02"};
        QTest::newRow("forward, around") << false << "" << forward;
        QTest::newRow("backward, around")
            << true << ""
            << QStringList{"edYM01", "pgPageCtrl", "cboStyleName", "rgOrder", "chkShow", "spTop", "edEmployee02",
                           "edEmployee01", "edYM02", "edYM01", "pgPageCtrl"};
        // Disabling and enabling the number must put it back in its old place in the chain, so the
        // expected walk is the same as for an untouched form.
        QTest::newRow("top count switched off and on") << false << "toggle" << forward;
        QTest::newRow("top count switched off")
            << false << "off"
            << QStringList{"edYM01", "edYM02", "edEmployee01", "edEmployee02", "chkShow", "rgOrder",
                           "cboStyleName", "pgPageCtrl", "edYM01"};
        QTest::newRow("third basis chosen") << false << "basis" << forward;
    }
    void tabKeyWalksOneChain()
    {
        QFETCH(bool, backward);
        QFETCH(QString, before);
        QFETCH(QStringList, walk);
        auto host = makeHost();
        Toptvedrin4 form(&host->owner);
        // The toggle row clicks here and again below, ending switched on; the off row clicks once,
        // so spTop is disabled and drops out of its walk.
        if (before == QLatin1String("toggle") || before == QLatin1String("off"))
            form.chkShow->checkBox()->click();
        if (before == QLatin1String("toggle"))
            form.chkShow->checkBox()->click();
        if (before == QLatin1String("basis"))
            form.rgOrder->setItemIndex(2);
        form.show();
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto controlWithFocus = [] {
            QWidget *w = QApplication::focusWidget();
            while (w && !qobject_cast<TControl *>(w))
                w = w->parentWidget();
            return w ? w->objectName() : QStringLiteral("(none)");
        };
        // The form opens in its first field; then real key presses.
        QStringList seen{controlWithFocus()};
        for (int i = 1; i < walk.size(); ++i) {
            // Each key goes to whatever has the focus at that moment, so one wrong stop shifts the
            // rest of the walk and shows up in the comparison at the end.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
            seen << controlWithFocus();
            // The radio group is one stop, on its chosen item.
            if (seen.last() == QLatin1String("rgOrder"))
                QCOMPARE(QApplication::focusWidget(), form.rgOrder->button(form.rgOrder->ItemIndex()));
        }
        QCOMPARE(seen, walk);
    }

    void startPlugMakesIndependentOwnedForms_data()
    {
        QTest::addColumn<int>("nameLength");
        QTest::newRow("empty name") << 0;
        QTest::newRow("longest name") << 255;
    }
    void startPlugMakesIndependentOwnedForms()
    {
        QFETCH(int, nameLength);
        // Assigning the entry to a pointer of the declared function type makes the compiler check
        // that StartPlug still has the signature that callers of the module rely on.
        StartPlugFunction *const start = &StartPlug;
        auto owner = std::make_unique<QWidget>();
        const ShortString name = ShortString::fromLatin1(QByteArray(nameLength, 'N'));
        QWidget *a = start(owner.get(), name);
        QWidget *b = start(owner.get(), name);
        QVERIFY(a && b && a != b);
        QCOMPARE(a->parent(), owner.get());
        QCOMPARE(b->parent(), owner.get());
        // The entry returns a plain QWidget pointer, so the class is checked by its runtime name.
        QCOMPARE(QString::fromLatin1(a->metaObject()->className()), QStringLiteral("Toptvedrin4"));
        // The name has no effect on the form: one started with another name is alike.
        std::unique_ptr<QWidget> other(start(nullptr, ShortString::fromLatin1("another name")));
        QVERIFY(other);
        QCOMPARE(a->objectName(), other->objectName());
        QCOMPARE(a->windowTitle(), other->windowTitle());
        QCOMPARE(a->size(), other->size());
        // Equal numbers of descendants show that the name neither added nor removed anything
        // inside the form.
        QCOMPARE(a->findChildren<QObject *>().size(), other->findChildren<QObject *>().size());
        // A QPointer turns null when its object is destroyed, so it can show that the owner
        // deleted both forms; the raw pointers a and b must not be used after the reset.
        QPointer<QWidget> pa(a), pb(b);
        owner.reset(); // the owner frees its forms
        QVERIFY(pa.isNull() && pb.isNull());
    }

    void startPlugWithoutOwner()
    {
        StartPlugFunction *const start = &StartPlug;
        // With a null owner nobody else frees the form, so the caller has to; the unique_ptr does
        // that here.
        std::unique_ptr<QWidget> form(start(nullptr, ShortString::fromLatin1("x")));
        QVERIFY(form);
        QCOMPARE(form->parent(), nullptr);
    }

    void faultyLayoutGivesNullAndLeavesNothing()
    {
        QLibrary lib(QStringLiteral(RP_BADFORM_MODULE));
        // resolve loads the module on demand and gives null if either the loading or the symbol
        // fails. The cast is needed because it returns a generic function pointer, and the type
        // must match the module's real entry.
        auto start = reinterpret_cast<StartPlugFunction *>(lib.resolve(StartPlugName));
        QVERIFY2(start, qPrintable(lib.errorString()));
        QWidget owner;
        // This is a copy of the child list, not a view of it, so a half-built form left behind
        // under the owner would show up as a difference below.
        const auto childrenBefore = owner.children();
        QCOMPARE(start(&owner, ShortString::fromLatin1("BAD")), nullptr);
        QCOMPARE(owner.children(), childrenBefore);
    }
};

// The macro supplies main with a QApplication, which widgets need, and runs the private slots. The
// moc output is included after it because a class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestConditionForm)
#include "tst_conditionform.moc"
