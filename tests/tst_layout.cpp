// Layouts as data: components made and adjusted, properties set by name,
// handlers bound by name, and every fault named.

#include "controls/controls.h"
#include "core/utils.h"
#include "forms/conditionstore.h"
#include "forms/layout.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>

// Feeds layouts written as JSON text to Layout::applyDocument() and checks the components,
// properties and handlers that come out, or the list of problems that a LayoutError carries.
// TestForm supplies the slots that the layouts bind by name, and TStarRating and TTally stand for
// classes that a module registers itself. Other tests set up an edit, a check box and an up-down
// next to a Qt widget with a style sheet and count the differing pixels. The rest cover date
// masks, glyph icons and property lookup.
class TestForm : public QWidget, public LookupHost
{
    Q_OBJECT
public:
    TestForm() { setObjectName(QStringLiteral("TestForm")); }
    // LookupHost requires this method; no test here asks for a lookup, so it has nothing to do.
    void lookupRequested(quint16, QWidget *) override {}
    int clicks = 0;
    QString lastKey;
public slots:
    // Counts its calls, so a test can tell a handler that never ran from one that ran too often.
    void boxClick(QObject *) { ++clicks; }
    // The character comes by reference, as the event passes it; this handler only notes it and
    // leaves it unchanged.
    void editKeyPress(QObject *, QChar &key) { lastKey = key; }
    // Exists under this name but takes an int, which no key press supplies. everyProblemIsNamed()
    // binds it to show that the arguments are checked and not only the name.
    void wrongArgs(int) {}
};

// Classes a report module brings along: a control and a component that is
// not a widget.
class TStarRating : public TControl
{
    Q_OBJECT
    Q_PROPERTY(int Stars READ Stars WRITE setStars)
public:
    // Takes a QWidget as parent, so a layout can place it on the panel under which it is listed.
    explicit TStarRating(QWidget *parent = nullptr) : TControl(parent) {}
    int Stars() const { return m_stars; }
    // Reached through the Stars property, which is how a layout's "Stars": 4 gets here without the
    // layout code knowing the class.
    void setStars(int v) { m_stars = v; }

private:
    int m_stars = 0;
};

class TTally : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Unit READ Unit WRITE setUnit)
public:
    // Takes a plain QObject as owner: it has no place on the screen, only something that deletes
    // it.
    explicit TTally(QObject *owner = nullptr) : QObject(owner) {}
    QString Unit() const { return m_unit; }
    void setUnit(const QString &v) { m_unit = v; }

private:
    QString m_unit;
};

// How many pixels of two widgets' pictures differ; -1 when their sizes do.
static int differingPixels(QWidget *a, QWidget *b)
{
    // Both pictures are brought to one format without transparency, so pixel values can be
    // compared directly. grab() draws a widget that was never shown.
    const QImage x = a->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage y = b->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Guards the loops, which read both pictures by the size of the first. The -1 also fails the
    // callers' test for 0.
    if (x.size() != y.size())
        return -1;
    int differing = 0;
    // Each comparison adds 0 or 1, so the sum is the number of differing pixels and 0 means that
    // the pictures are equal.
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            differing += x.pixel(col, row) != y.pixel(col, row);
    return differing;
}

static QJsonObject doc(const char *json)
{
    QJsonParseError err{};
    const QJsonDocument d = QJsonDocument::fromJson(QByteArray(json), &err);
    // A typing slip in a test's own JSON ends the run at once; otherwise it would yield an empty
    // object and look like a layout without children.
    if (err.error != QJsonParseError::NoError)
        qFatal("bad test json: %s", qPrintable(err.errorString()));
    return d.object();
}

class TestLayout : public QObject
{
    Q_OBJECT
private slots:
    void buildsComponentsAndBindsHandlers()
    {
        TestForm form;
        // The panel lies on the form and the other four on the panel. The edit starts with "7",
        // but the up-down that names it as Associate has position 3, so the two properties compete
        // for one text.
        Layout::applyDocument(&form, doc(R"({
            "children": [
              { "object": "pnl", "class": "TPanel", "properties": { "Left": 5, "Top": 6, "Width": 200, "Height": 100 },
                "children": [
                  { "object": "box", "class": "TurCheckBox",
                    "properties": { "Left": 1, "Top": 2, "Width": 90, "Height": 17, "Caption": "开", "Checked": true },
                    "events": { "OnClick": "boxClick" } },
                  { "object": "ed", "class": "TurEdit",
                    "properties": { "Left": 80, "Top": 40, "Width": 40, "Height": 18, "Text": "7",
                                    "LabelPosition": "lpLeft", "Caption": "数", "Anchors": ["akLeft", "akTop", "akRight"] },
                    "events": { "OnKeyPress": "editKeyPress" } },
                  { "object": "ud", "class": "TUpDown", "properties": { "Associate": "ed", "Position": 3 } },
                  { "object": "rg", "class": "TRadioGroup", "properties": { "ItemIndex": 1, "Items": ["a", "b"] } }
                ] } ] })"),
                              QStringLiteral("test"));
        auto *box = form.findChild<TurCheckBox *>(QStringLiteral("box"));
        auto *ed = form.findChild<TurEdit *>(QStringLiteral("ed"));
        QVERIFY(box && ed);
        QCOMPARE(box->parentWidget()->objectName(), QStringLiteral("pnl"));
        // Positions count from the parent, so Left 1 and Top 2 are measured from the panel and not
        // from the form.
        QCOMPARE(box->geometry(), QRect(1, 2, 90, 17));
        QVERIFY(box->Checked());
        QCOMPARE(form.clicks, 0); // no handler runs while the layout is applied
        // The same kind of change that stayed silent during the layout now reaches the handler,
        // once, although it comes from code and not from a click.
        box->setChecked(false);
        QCOMPARE(form.clicks, 1);
        // "7" has given way to "3": the association takes effect after the edit's own Text was
        // set.
        QCOMPARE(ed->Text(), QStringLiteral("3")); // the up-down writes its position
        QCOMPARE(ed->Anchors(), TControl::AnchorKinds(TControl::akLeft | TControl::akTop | TControl::akRight));
        // The key goes to the inner line edit, which holds the text; the control has to pass it on
        // to the bound handler.
        QTest::keyClick(static_cast<QWidget *>(ed->lineEdit()), 'q');
        QCOMPARE(form.lastKey, QStringLiteral("q"));
        // The order of a JSON object is lost; list properties come first.
        QCOMPARE(form.findChild<TRadioGroup *>(QStringLiteral("rg"))->ItemIndex(), 1);
        // The bound label sits left of the edit at the spacing.
        QCOMPARE(ed->EditLabel()->geometry().right() + 1 + ed->LabelSpacing(), ed->x());
    }

    void moduleClassesJoinTheRegistry()
    {
        // Used twice, before and after the classes are registered, so registration is the only
        // difference between failure and success.
        const char *layout = R"({ "children": [
              { "object": "pnl", "class": "TPanel", "children": [
                  { "object": "stars", "class": "TStarRating", "properties": { "Left": 3, "Width": 50, "Stars": 4 } } ] },
              { "object": "tally", "class": "TTally", "properties": { "Unit": "件" } } ] })";
        {
            TestForm form;
            try {
                Layout::applyDocument(&form, doc(layout), QStringLiteral("before"));
                // applyDocument() must throw, so this line is reached only when the unknown class
                // went unnoticed.
                QFAIL("a class nobody registered was created");
            } catch (const LayoutError &e) {
                QVERIFY2(e.problems().join(QLatin1Char('\n')).contains(QLatin1String("stars: unknown class TStarRating")),
                         qPrintable(e.problems().join(QLatin1Char('\n'))));
            }
        }
        // Registration names the type alone and no form, so it has to come after the failing
        // attempt above: once made, that attempt could no longer fail.
        registerComponentClass<TStarRating>();
        registerComponentClass<TTally>();
        QVERIFY(ComponentRegistry::classNames().contains(QStringLiteral("TStarRating")));
        TestForm form;
        Layout::applyDocument(&form, doc(layout), QStringLiteral("after"));
        auto *stars = form.findChild<TStarRating *>(QStringLiteral("stars"));
        QVERIFY(stars);
        // A control lies on the component it is listed under, a component
        // belongs to the form.
        QCOMPARE(stars->parentWidget()->objectName(), QStringLiteral("pnl"));
        QCOMPARE(stars->Stars(), 4);
        QCOMPARE(stars->geometry().left(), 3);
        auto *tally = form.findChild<TTally *>(QStringLiteral("tally"));
        QVERIFY(tally);
        // The parent must be the form itself, so the tally is deleted together with it.
        QCOMPARE(tally->parent(), &form);
        QCOMPARE(tally->Unit(), QStringLiteral("件"));
    }

    void everyProblemIsNamed()
    {
        // A form whose layout fails while it is constructed, as a report's form
        // applies its layout in its constructor.
        struct FailingForm : TestForm {
            explicit FailingForm(QWidget *owner, const QJsonObject &layout)
            {
                // The parent is set first, so the form is already among the owner's children when
                // the next line throws. That is what the last check of this test is about.
                setParent(owner);
                Layout::applyDocument(this, layout, QStringLiteral("broken"));
            }
        };
        QWidget owner;
        // A copy, since children() returns a reference to the live list, which would otherwise be
        // compared with itself.
        const QObjectList before = owner.children();
        try {
            // The constructor throws, so the pointer is never set. C++ destroys the finished base
            // parts, which takes the form from its owner and deletes its children, and then frees
            // the memory.
            const std::unique_ptr<FailingForm> form(new FailingForm(&owner, doc(R"({
                "children": [
                  { "object": "a", "class": "TNoSuchThing" },
                  { "object": "b", "class": "TurEdit",
                    "properties": { "Colour": 1, "LabelPosition": "lpNowhere", "Width": "wide", "LabelColor": "clPurpleRain" },
                    "events": { "OnExit": "noSuchHandler", "OnKeyPress": "wrongArgs", "OnFly": "boxClick" } },
                  { "inherited": "ghost" },
                  { "object": "c", "class": "TUpDown", "properties": { "Associate": "nobody" } },
                  { "object": "data", "class": "TurADODataSet" }
                ] })")));
            QFAIL("a faulty layout was applied");
        } catch (const LayoutError &e) {
            const QString all = e.problems().join(QLatin1Char('\n'));
            // One piece for each fault, ten in all: seven from "b", one each from "a", "c" and the
            // missing inherited component. The entry "data" is correct and adds none.
            const QStringList expected{"a: unknown class TNoSuchThing", "b.Colour: unknown property",
                                       "b.LabelPosition: unknown value lpNowhere", "b.Width: a int value",
                                       "b.LabelColor: unknown colour", "b.OnExit: the form has no handler noSuchHandler",
                                       "b.OnKeyPress: handler wrongArgs(int) does not take", "b.OnFly: unknown event",
                                       "no inherited component ghost", "c.Associate: no component nobody"};
            for (const QString &piece : expected)
                QVERIFY2(all.contains(piece), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(piece, all)));
            // With each piece found above, equal counts mean that nothing else was reported. It
            // also shows that the layout code collects its problems and does not stop at the
            // first.
            QCOMPARE(e.problems().size(), expected.size());
        }
        // Nothing of the form remains with the owner, its components neither.
        QCOMPARE(owner.children(), before);
    }

    void dateMaskTakesDigitsAndKeepsSeparators_data()
    {
        QTest::addColumn<bool>("roc");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("internal");
        // text is what the field shows, internal what TransDateIn() makes of it: always a
        // Gregorian year and month without the separator.
        QTest::newRow("Gregorian") << false << "202501" << "2025/01" << "202501";
        QTest::newRow("Gregorian, letters ignored") << false << "20a25x01" << "2025/01" << "202501";
        // Years of this calendar count from 1911, so 114 + 1911 = 2025 and "114/12" becomes
        // "202512". The year takes three digits here, hence five typed digits and not six.
        QTest::newRow("ROC") << true << "11412" << "114/12" << "202512";
        // Only the mask's separator remains in the text, and that must turn into an empty value,
        // not into a date.
        QTest::newRow("nothing typed") << false << "" << "/" << "";
    }
    void dateMaskTakesDigitsAndKeepsSeparators()
    {
        QFETCH(bool, roc);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, internal);
        TurMaskEdit edit;
        edit.setEditMask(GetDateFormat(roc, QStringLiteral("/"), 6));
        edit.lineEdit()->setFocus();
        // Puts the cursor at the mask's first place without selecting anything, so the first digit
        // typed is the first digit of the year.
        edit.lineEdit()->home(false);
        QTest::keyClicks(edit.lineEdit(), typed);
        QCOMPARE(edit.Text(), text);
        QCOMPARE(TransDateIn(edit.Text(), roc), internal);
    }

    // A borderless edit is a white field with a thin grey underline, greyed
    // when disabled: pixel for pixel what this style sheet draws, also after
    // a Font given to the control hands its palette to the edit.
    void borderlessEditLooksAsTheSheetDraws_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("withFont");
        QTest::newRow("empty") << QString() << true << false;
        QTest::newRow("text") << QStringLiteral("2025/06") << true << false;
        QTest::newRow("disabled") << QStringLiteral("2025/06") << false << false;
        // The font is set on a disabled edit here, so a palette that comes with it would show in
        // the grey colours.
        QTest::newRow("font set, disabled") << QStringLiteral("12") << false << true;
    }
    void borderlessEditLooksAsTheSheetDraws()
    {
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, withFont);
        TurEdit edit;
        edit.setBorderStyle(TurEdit::bsNone);
        edit.setWidth(52);
        edit.setHeight(18);
        edit.setText(text);
        // Comes after the border style on purpose: handing over the font's palette must not undo
        // the colours of the borderless look.
        if (withFont)
            edit.Font()->setColor(QStringLiteral("clWindowText"));
        edit.setEnabledState(enabled);
        QLineEdit sheet;
        // Font, size, text and state are the same on both sides, so a differing pixel can only
        // come from how the field is drawn.
        sheet.setFont(edit.lineEdit()->font());
        sheet.setStyleSheet(QStringLiteral(
            "QLineEdit { background: white; border: none; border-bottom: 1px solid #7a7a7a; padding: 0; }"
            "QLineEdit:disabled { background: #f0f0f0; color: #808080; }"));
        sheet.resize(52, 18);
        sheet.setText(text);
        sheet.setEnabled(enabled);
        const int differing = differingPixels(&edit, &sheet);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
        // Given a border again, the edit has the plain field's colours back.
        edit.setBorderStyle(TurEdit::bsSingle);
        // The borderless look has a disabled background of its own; a fresh QLineEdit shows what
        // it must return to once that look is dropped.
        QCOMPARE(edit.lineEdit()->palette().color(QPalette::Disabled, QPalette::Base),
                 QLineEdit().palette().color(QPalette::Disabled, QPalette::Base));
    }

    // The classic check box: a 13-pixel square, the caption 4 pixels after
    // it, as this style sheet draws it.
    void checkBoxLooksAsTheSheetDraws_data()
    {
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("checked") << true << true;
        QTest::newRow("not checked") << false << true;
        // Disabled but still checked, so the greyed tick is compared as well as the greyed
        // caption.
        QTest::newRow("disabled") << true << false;
    }
    void checkBoxLooksAsTheSheetDraws()
    {
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        TurCheckBox box;
        box.setWidth(120);
        box.setHeight(17);
        box.setCaption(QStringLiteral("只显示排名前 10"));
        box.setChecked(checked);
        box.setEnabledState(enabled);
        QCheckBox sheet;
        // The font of the real check box inside the control, since the caption is drawn with that
        // one.
        sheet.setFont(box.findChild<QCheckBox *>()->font());
        // The square takes 13 pixels and the gap 4, so the caption starts 17 pixels from the left
        // edge. One pixel off would change nearly every letter's picture.
        sheet.setStyleSheet(QStringLiteral("QCheckBox { spacing: 4px; padding: 0; margin: 0; }"
                                           "QCheckBox::indicator { width: 13px; height: 13px; }"));
        sheet.resize(120, 17);
        sheet.setText(box.Caption());
        sheet.setChecked(checked);
        sheet.setEnabled(enabled);
        const int differing = differingPixels(&box, &sheet);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
    }

    // The up-down's halves: a light face in a thin grey frame, darker while
    // pressed, each with its arrow, as this style sheet draws them.
    void upDownLooksAsTheSheetDraws_data()
    {
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("resting") << false << true;
        QTest::newRow("pressed") << true << true;
        QTest::newRow("disabled") << false << false;
    }
    void upDownLooksAsTheSheetDraws()
    {
        QFETCH(bool, pressed);
        QFETCH(bool, enabled);
        TUpDown upDown;
        upDown.setWidth(12);
        upDown.setHeight(18);
        upDown.setEnabledState(enabled);
        upDown.grab(); // places the halves, as showing it would
        QWidget sheet;
        sheet.resize(12, 18);
        sheet.setEnabled(enabled);
        const QList<QToolButton *> halves = upDown.findChildren<QToolButton *>();
        QCOMPARE(halves.size(), 2);
        for (QToolButton *half : halves) {
            // Each half gets a twin with the same arrow, icon size and place, so the order in
            // which findChildren() returns the halves does not matter.
            auto *b = new QToolButton(&sheet);
            b->setArrowType(half->arrowType());
            b->setIconSize(half->iconSize());
            b->setGeometry(half->geometry());
            b->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid #a0a0a0; background: #f0f0f0; padding: 0; }"
                                            "QToolButton:pressed { background: #d8d8d8; }"));
            // Only the upper half is held down, so one picture shows a pressed and a resting half
            // together. setDown() changes the look alone and emits no clicked signal.
            if (pressed && half->arrowType() == Qt::UpArrow) {
                half->setDown(true);
                b->setDown(true);
            }
        }
        const int differing = differingPixels(&upDown, &sheet);
        QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 pixels differ").arg(differing)));
    }

    // A button's glyph is drawn when first asked for, and then is what a
    // picture of it would be, greyed alike when disabled.
    void glyphIconActsAsItsPicture_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("calendar") << 0;
        QTest::newRow("lookup") << 7;
        QTest::newRow("ellipsis") << 3;
    }
    void glyphIconActsAsItsPicture()
    {
        QFETCH(int, index);
        const QIcon glyph = glyphIcon(index);
        QVERIFY(!glyph.isNull());
        const QImage drawn = glyph.pixmap(16, 16).toImage();
        QCOMPARE(drawn.size(), QSize(16, 16));
        // Looks for one pixel that is not fully transparent and stops both loops there. Without
        // this check a blank glyph would pass, as it equals its own blank picture.
        bool inked = false;
        for (int y = 0; y < 16 && !inked; ++y)
            for (int x = 0; x < 16 && !inked; ++x)
                inked = qAlpha(drawn.pixel(x, y)) > 0;
        QVERIFY2(inked, "the glyph is blank");
        const QIcon picture(glyph.pixmap(16, 16));
        // The picture icon was given only the normal pixmap, so Qt derives its disabled and active
        // forms; the glyph has to come out the same in each.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
            QCOMPARE(glyph.pixmap(16, 16, mode).toImage(), picture.pixmap(16, 16, mode).toImage());
        // An icon made from a picture is never enlarged but is shrunk: the 16-pixel picture
        // answers 16 when asked for 32, and 8 when asked for 8. The glyph must follow both rules,
        // or buttons would lay it out differently.
        QCOMPARE(glyph.actualSize(QSize(32, 32)), picture.actualSize(QSize(32, 32)));
        QCOMPARE(glyph.actualSize(QSize(8, 8)), picture.actualSize(QSize(8, 8)));
    }

    // A class without a layout resource fails its construction, saying which
    // resource it looked for.
    void missingLayoutResourceIsNamed()
    {
        TestForm form;
        try {
            Layout::apply(&form, QStringLiteral("TNoSuchForm"));
            QFAIL("a form without a layout was built");
        } catch (const LayoutError &e) {
            // The resource is looked up under the class name in capitals. The whole list is
            // compared, so this must be the only problem.
            QCOMPARE(e.problems(), QStringList{QStringLiteral("no layout resource :/layouts/TNOSUCHFORM.json")});
        }
    }

    void propertyNamesIgnoreCase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("resolved");
        // The second column is the spelling in which the property is declared; whatever case is
        // asked for, the lookup has to answer with that one.
        QTest::newRow("exact") << "ItemIndex" << QByteArray("ItemIndex");
        QTest::newRow("lower case") << "itemindex" << QByteArray("ItemIndex");
        QTest::newRow("mixed") << "Itemindex" << QByteArray("ItemIndex");
    }
    void propertyNamesIgnoreCase()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, resolved);
        TRadioGroup rg;
        // A property that is not found has no name, which becomes an empty byte array and fails
        // the comparison.
        QCOMPARE(QByteArray(Layout::findProperty(&rg, name).name()), resolved);
        // A check box's "checked" is the framework's Checked, not a Qt one.
        TurCheckBox box;
        QCOMPARE(QByteArray(Layout::findProperty(&box, QStringLiteral("checked")).name()), QByteArray("Checked"));
    }
};

// Runs the tests under a QApplication, which the widgets need. The moc output follows because the
// Q_OBJECT classes are defined in this source file.
QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
