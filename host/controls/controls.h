#pragma once

// The desktop control set the report forms are built from. Every property a
// form layout sets is a Q_PROPERTY under the name the layouts use (Left, Top,
// Caption, ItemIndex ...), so layouts and saved conditions reach them through
// QMetaObject by name. Positions are design pixels at 96 dpi, set as absolute
// geometry: the forms are laid out by their designers, not by Qt layouts.

#include "core/reportfw_global.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QButtonGroup;
class QToolButton;
class QComboBox;
class QPlainTextEdit;
class QTabWidget;

// Forms that offer lookups implement this; an edit with a HotKey asks the
// nearest such ancestor when the key is pressed.
class REPORTFW_EXPORT LookupHost
{
public:
    virtual ~LookupHost() = default;
    virtual void lookupRequested(quint16 key, QWidget *control) = 0;
};

// Virtual-key code of a Qt key (F1..F12 and a few editing keys); 0 if none.
REPORTFW_EXPORT quint16 virtualKeyOf(int qtKey);

// Colour names of the classic desktop palette ("clWindowText", "clRed") and
// "#rrggbb"; an invalid QColor for an unknown name.
REPORTFW_EXPORT QColor colorFromName(const QString &name);

// The framework's default form font: 12 pixels, a Song face where one is
// installed, any CJK face otherwise.
REPORTFW_EXPORT QFont defaultFormFont();

// Font settings as a sub-object, like the Font property of a classic control.
class REPORTFW_EXPORT TFont : public QObject
{
    Q_OBJECT
    Q_PROPERTY(FontCharset Charset READ Charset WRITE setCharset)
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(int Size READ Size WRITE setSize)
    Q_PROPERTY(QString Name READ Name WRITE setName)
    Q_PROPERTY(FontStyles Style READ Style WRITE setStyle)
public:
    enum FontCharset { DEFAULT_CHARSET, ANSI_CHARSET, GB2312_CHARSET, CHINESEBIG5_CHARSET };
    Q_ENUM(FontCharset)
    enum FontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(FontStyles, FontStyle)
    Q_FLAG(FontStyles)

    explicit TFont(QWidget *target);

    FontCharset Charset() const { return m_charset; }
    void setCharset(FontCharset v) { m_charset = v; }
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    // Negative heights are character heights in pixels, positive ones cell heights.
    int Height() const { return m_height; }
    void setHeight(int v);
    // Point size at 96 dpi (Height = -Size * 96 / 72).
    int Size() const;
    void setSize(int v);
    QString Name() const { return m_name; }
    void setName(const QString &v);
    FontStyles Style() const { return m_style; }
    void setStyle(FontStyles v);
    QColor qcolor() const;

private:
    void apply();
    QWidget *m_target;
    FontCharset m_charset = DEFAULT_CHARSET;
    QString m_color = QStringLiteral("clWindowText");
    int m_height = -12;
    QString m_name;
    FontStyles m_style;
};

// Base of every visual control: geometry, visibility, enabled state and tab
// order as the layouts state them.
class REPORTFW_EXPORT TControl : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(bool Visible READ Visible WRITE setVisibleState)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledState)
    Q_PROPERTY(int TabOrder READ TabOrder WRITE setTabOrderValue)
    Q_PROPERTY(bool TabStop READ TabStop WRITE setTabStop)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(AnchorKinds Anchors READ Anchors WRITE setAnchors)
    Q_PROPERTY(CursorKind Cursor READ Cursor WRITE setCursorKind)
    Q_PROPERTY(bool ParentFont READ ParentFont WRITE setParentFont)
    Q_PROPERTY(TFont *Font READ Font)
public:
    enum AnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    Q_DECLARE_FLAGS(AnchorKinds, AnchorKind)
    Q_FLAG(AnchorKinds)
    enum CursorKind { crDefault, crArrow, crIBeam, crHandPoint, crHourGlass };
    Q_ENUM(CursorKind)

    explicit TControl(QWidget *parent = nullptr);

    int Left() const { return x(); }
    void setLeft(int v);
    int Top() const { return y(); }
    void setTop(int v);
    int Width() const { return width(); }
    void setWidth(int v);
    int Height() const { return height(); }
    void setHeight(int v);
    bool Visible() const { return !isHidden(); }
    virtual void setVisibleState(bool v);
    bool Enabled() const { return !testAttribute(Qt::WA_Disabled); }
    virtual void setEnabledState(bool v);
    int TabOrder() const { return m_tabOrder; }
    void setTabOrderValue(int v) { m_tabOrder = v; }
    bool TabStop() const { return m_tabStop; }
    void setTabStop(bool v);
    QString Hint() const { return toolTip(); }
    void setHint(const QString &v) { setToolTip(v); }
    AnchorKinds Anchors() const { return m_anchors; }
    void setAnchors(AnchorKinds v);
    CursorKind Cursor() const { return m_cursor; }
    void setCursorKind(CursorKind v);
    bool ParentFont() const { return m_parentFont; }
    void setParentFont(bool v) { m_parentFont = v; }
    TFont *Font() const { return m_font; }

    // Where child controls of this control go (a tab sheet's page, a panel).
    virtual QWidget *clientWidget() { return this; }
    // Called after a whole layout is applied; controls sync derived state.
    virtual void layoutApplied();

protected:
    void moveEvent(QMoveEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Keeps sibling parts (a bound label, a detached button) beside the control.
    virtual void placeSatellites() {}
    void setInner(QWidget *inner);
    QWidget *inner() const { return m_inner; }

private:
    void captureAnchorMargins();
    QWidget *m_inner = nullptr;
    int m_tabOrder = -1;
    bool m_tabStop = true;
    bool m_parentFont = true;
    AnchorKinds m_anchors = AnchorKinds(akLeft | akTop);
    CursorKind m_cursor = crDefault;
    TFont *m_font;
    QPointer<QWidget> m_anchorParent;
    int m_rightMargin = -1;
    int m_bottomMargin = -1;
};

class REPORTFW_EXPORT TLabel : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Transparent READ Transparent WRITE setTransparent)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE setAutoSize)
    Q_PROPERTY(TextAlignment Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(QString Color READ Color WRITE setColorName)
public:
    enum TextAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TextAlignment)
    explicit TLabel(QWidget *parent = nullptr);
    QString Caption() const;
    void setCaption(const QString &v);
    bool Transparent() const { return m_transparent; }
    void setTransparent(bool v);
    bool AutoSize() const { return m_autoSize; }
    void setAutoSize(bool v);
    TextAlignment Alignment() const { return m_alignment; }
    void setAlignment(TextAlignment v);
    QString Color() const { return m_color; }
    void setColorName(const QString &v);
    void setTextColor(const QColor &c);
    QLabel *label() const { return m_label; }

private:
    void fit();
    QLabel *m_label;
    bool m_transparent = true;
    bool m_autoSize = true;
    TextAlignment m_alignment = taLeftJustify;
    QString m_color = QStringLiteral("clBtnFace");
};

// The label an edit carries beside itself (its EditLabel).
class REPORTFW_EXPORT TBoundLabel : public TLabel
{
    Q_OBJECT
public:
    explicit TBoundLabel(QWidget *parent = nullptr);
};

// A small flat button; the hidden EditButton of a mask edit is one.
class REPORTFW_EXPORT TSpeedButton : public TControl
{
    Q_OBJECT
    Q_PROPERTY(bool Flat READ Flat WRITE setFlat)
    Q_PROPERTY(int GlyphIndex READ GlyphIndex WRITE setGlyphIndex)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit TSpeedButton(QWidget *parent = nullptr);
    bool Flat() const;
    void setFlat(bool v);
    int GlyphIndex() const { return m_glyph; }
    void setGlyphIndex(int v);
    QString Caption() const;
    void setCaption(const QString &v);
    QToolButton *button() const { return m_button; }
signals:
    void OnClick(QObject *sender);

private:
    QToolButton *m_button;
    int m_glyph = -1;
};

// Single-line edit with a bound label, the key hooks of the classic edit and a
// lookup hot key.
class REPORTFW_EXPORT TurEdit : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(TLabel *EditLabel READ EditLabel)
    Q_PROPERTY(QString LabelColor READ LabelColor WRITE setLabelColor)
    Q_PROPERTY(LabelPositionKind LabelPosition READ LabelPosition WRITE setLabelPosition)
    Q_PROPERTY(int LabelSpacing READ LabelSpacing WRITE setLabelSpacing)
    Q_PROPERTY(BorderStyleKind BorderStyle READ BorderStyle WRITE setBorderStyle)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE setMaxLength)
    Q_PROPERTY(int HotKey READ HotKey WRITE setHotKey)
    Q_PROPERTY(BiDiModeKind BiDiMode READ BiDiMode WRITE setBiDiMode)
    Q_PROPERTY(bool ParentBiDiMode READ ParentBiDiMode WRITE setParentBiDiMode)
public:
    enum LabelPositionKind { lpAbove, lpBelow, lpLeft, lpRight };
    Q_ENUM(LabelPositionKind)
    enum BorderStyleKind { bsNone, bsSingle };
    Q_ENUM(BorderStyleKind)
    enum BiDiModeKind { bdLeftToRight, bdRightToLeft };
    Q_ENUM(BiDiModeKind)

    explicit TurEdit(QWidget *parent = nullptr);

    QString Text() const;
    virtual void setText(const QString &v);
    QString Caption() const;
    void setCaption(const QString &v);
    TLabel *EditLabel() const { return m_label; }
    QString LabelColor() const { return m_labelColor; }
    void setLabelColor(const QString &v);
    LabelPositionKind LabelPosition() const { return m_labelPosition; }
    void setLabelPosition(LabelPositionKind v);
    int LabelSpacing() const { return m_labelSpacing; }
    void setLabelSpacing(int v);
    BorderStyleKind BorderStyle() const { return m_borderStyle; }
    void setBorderStyle(BorderStyleKind v);
    bool ReadOnly() const;
    void setReadOnly(bool v);
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int v);
    int HotKey() const { return m_hotKey; }
    void setHotKey(int v) { m_hotKey = v; }
    BiDiModeKind BiDiMode() const { return m_bidi; }
    void setBiDiMode(BiDiModeKind v);
    bool ParentBiDiMode() const { return m_parentBidi; }
    void setParentBiDiMode(bool v) { m_parentBidi = v; }

    QLineEdit *lineEdit() const { return m_edit; }
    void setVisibleState(bool v) override;
    void setEnabledState(bool v) override;

signals:
    void OnKeyPress(QObject *sender, QChar &key);
    void OnExit(QObject *sender);
    void OnEnter(QObject *sender);
    void OnChange(QObject *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void placeSatellites() override;
    // Width taken by parts drawn inside the control right of the text (a button).
    virtual int innerButtonWidth() const { return 0; }
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;
    QLineEdit *m_edit;

private:
    bool handleKey(QKeyEvent *ke);
    TBoundLabel *m_label;
    QString m_labelColor = QStringLiteral("clWindowText");
    LabelPositionKind m_labelPosition = lpAbove;
    int m_labelSpacing = 3;
    BorderStyleKind m_borderStyle = bsSingle;
    int m_maxLength = 0;
    int m_hotKey = 0;
    BiDiModeKind m_bidi = bdLeftToRight;
    bool m_parentBidi = true;
};

// Edit with an input mask in the classic "mask;save-literals;blank" form,
// where '0' is a required digit, '9' an optional digit and anything else a literal.
class REPORTFW_EXPORT TurMaskEdit : public TurEdit
{
    Q_OBJECT
    Q_PROPERTY(QString EditMask READ EditMask WRITE setEditMask)
    Q_PROPERTY(TSpeedButton *EditButton READ EditButton)
    Q_PROPERTY(int ButtonSpacing READ ButtonSpacing WRITE setButtonSpacing)
public:
    explicit TurMaskEdit(QWidget *parent = nullptr);
    QString EditMask() const { return m_mask; }
    void setEditMask(const QString &v);
    TSpeedButton *EditButton() const { return m_button; }
    int ButtonSpacing() const { return m_buttonSpacing; }
    void setButtonSpacing(int v) { m_buttonSpacing = v; }
    void setVisibleState(bool v) override;

    // The Qt input mask for a classic mask text; empty for an empty mask.
    static QString qtInputMask(const QString &classicMask);

private:
    QString m_mask;
    TSpeedButton *m_button;
    int m_buttonSpacing = 0;
};

// Edit with a button inside its right edge that raises OnDialog.
class REPORTFW_EXPORT TurButtonEdit : public TurEdit
{
    Q_OBJECT
    Q_PROPERTY(int ButtonGlyphIndex READ ButtonGlyphIndex WRITE setButtonGlyphIndex)
    Q_PROPERTY(int ButtonSpacing READ ButtonSpacing WRITE setButtonSpacing)
public:
    explicit TurButtonEdit(QWidget *parent = nullptr);
    int ButtonGlyphIndex() const { return m_glyph; }
    void setButtonGlyphIndex(int v);
    int ButtonSpacing() const { return m_spacing; }
    void setButtonSpacing(int v);
    QToolButton *button() const { return m_button; }
signals:
    void OnDialog(QObject *sender);

protected:
    int innerButtonWidth() const override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QToolButton *m_button;
    int m_glyph = -1;
    int m_spacing = 0;
};

class REPORTFW_EXPORT TurCheckBox : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(CheckState State READ State WRITE setState)
public:
    enum CheckState { cbUnchecked, cbChecked, cbGrayed };
    Q_ENUM(CheckState)
    explicit TurCheckBox(QWidget *parent = nullptr);
    QString Caption() const;
    void setCaption(const QString &v);
    bool Checked() const;
    void setChecked(bool v);
    CheckState State() const;
    void setState(CheckState v);
    QCheckBox *checkBox() const { return m_box; }
signals:
    // Raised whenever Checked changes, by the user or by the program.
    void OnClick(QObject *sender);

private:
    QCheckBox *m_box;
};

class REPORTFW_EXPORT TRadioGroup : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int Columns READ Columns WRITE setColumns)
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE setItemIndex)
public:
    explicit TRadioGroup(QWidget *parent = nullptr);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);
    int Columns() const { return m_columns; }
    void setColumns(int v);
    QStringList Items() const { return m_items; }
    void setItems(const QStringList &v);
    // One item's text; the index must be in range.
    void setItem(int index, const QString &text);
    int ItemIndex() const { return m_index; }
    // -1 clears the choice; other indexes out of range are ignored.
    void setItemIndex(int v);
    QRadioButton *button(int index) const;
signals:
    // Raised whenever ItemIndex changes, by the user or by the program.
    void OnClick(QObject *sender);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void rebuild();
    void arrange();
    void syncChecks();
    QString m_caption;
    int m_columns = 1;
    QStringList m_items;
    int m_index = -1;
    QList<QRadioButton *> m_buttons;
    bool m_syncing = false;
};

// Up-down arrows bound to an edit (Associate): the arrows step Position
// between Min and Max and write it into the edit.
class REPORTFW_EXPORT TUpDown : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QWidget *Associate READ Associate WRITE setAssociate)
    Q_PROPERTY(int Min READ Min WRITE setMin)
    Q_PROPERTY(int Max READ Max WRITE setMax)
    Q_PROPERTY(int Position READ Position WRITE setPosition)
    Q_PROPERTY(int Increment READ Increment WRITE setIncrement)
    Q_PROPERTY(bool Wrap READ Wrap WRITE setWrap)
public:
    explicit TUpDown(QWidget *parent = nullptr);
    QWidget *Associate() const { return m_associate; }
    void setAssociate(QWidget *w);
    int Min() const { return m_min; }
    void setMin(int v) { m_min = v; }
    int Max() const { return m_max; }
    void setMax(int v) { m_max = v; }
    int Position() const { return m_position; }
    void setPosition(int v);
    int Increment() const { return m_increment; }
    void setIncrement(int v) { m_increment = v; }
    bool Wrap() const { return m_wrap; }
    void setWrap(bool v) { m_wrap = v; }
    // One click on the upper (+1) or lower (-1) arrow.
    void step(int direction);
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
signals:
    void OnClick(QObject *sender);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QPointer<QWidget> m_associate;
    QToolButton *m_up;
    QToolButton *m_down;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_increment = 1;
    bool m_wrap = false;
};

class REPORTFW_EXPORT TPanel : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(BevelKind BevelOuter READ BevelOuter WRITE setBevelOuter)
public:
    enum BevelKind { bvNone, bvLowered, bvRaised };
    Q_ENUM(BevelKind)
    explicit TPanel(QWidget *parent = nullptr);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);
    BevelKind BevelOuter() const { return m_bevel; }
    void setBevelOuter(BevelKind v);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QString m_caption;
    BevelKind m_bevel = bvRaised;
};

class REPORTFW_EXPORT TMemo : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
public:
    explicit TMemo(QWidget *parent = nullptr);
    QString Text() const;
    void setText(const QString &v);
    QStringList Lines() const;
    void setLines(const QStringList &v);
    bool ReadOnly() const;
    void setReadOnly(bool v);
    QPlainTextEdit *editor() const { return m_edit; }

private:
    QPlainTextEdit *m_edit;
};

// The report-style selector of the condition forms.
class REPORTFW_EXPORT TDcComboBox : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE setItemIndex)
    Q_PROPERTY(QString Text READ Text)
public:
    explicit TDcComboBox(QWidget *parent = nullptr);
    QStringList Items() const;
    void setItems(const QStringList &v);
    int ItemIndex() const;
    void setItemIndex(int v);
    QString Text() const;
    QComboBox *comboBox() const { return m_combo; }
signals:
    void OnChange(QObject *sender);

private:
    QComboBox *m_combo;
};

class REPORTFW_EXPORT TTabSheet : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
public:
    explicit TTabSheet(QWidget *parent = nullptr);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v);

private:
    QString m_caption;
};

class REPORTFW_EXPORT TurPageControl : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString ActivePage READ ActivePage WRITE setActivePage)
public:
    explicit TurPageControl(QWidget *parent = nullptr);
    QString ActivePage() const;
    void setActivePage(const QString &name);
    void addSheet(TTabSheet *sheet);
    void sheetCaptionChanged(TTabSheet *sheet);
    QTabWidget *tabWidget() const { return m_tabs; }
    QWidget *clientWidget() override;

protected:
    void placeSatellites() override;

private:
    QSize sheetSize() const;
    QTabWidget *m_tabs;
};

class REPORTFW_EXPORT TToolButton : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE setImageIndex)
public:
    explicit TToolButton(QWidget *parent = nullptr);
    QString Caption() const;
    void setCaption(const QString &v);
    int ImageIndex() const { return m_image; }
    void setImageIndex(int v);
    QToolButton *button() const { return m_button; }
    void click();
    void setVisibleState(bool v) override;
signals:
    void OnClick(QObject *sender);

protected:
    void showEvent(QShowEvent *e) override;

private:
    QToolButton *m_button;
    int m_image = -1;
    bool m_iconSet = false;
};

// A row of tool buttons. Buttons are laid out left to right in creation order;
// hidden ones take no room. ChartButton and SiblingButton are found by name.
class REPORTFW_EXPORT TToolBar : public TControl
{
    Q_OBJECT
    Q_PROPERTY(int ButtonWidth READ ButtonWidth WRITE setButtonWidth)
public:
    explicit TToolBar(QWidget *parent = nullptr);
    int ButtonWidth() const { return m_buttonWidth; }
    void setButtonWidth(int v);
    TToolButton *ChartButton() const;
    TToolButton *SiblingButton() const;
    TToolButton *buttonNamed(const QString &name) const;
    void arrange();
    void layoutApplied() override;

protected:
    bool event(QEvent *e) override;

private:
    int m_buttonWidth = 52;
};

// The glyph a button shows for a glyph index (7: a lookup magnifier).
REPORTFW_EXPORT QIcon glyphIcon(int index);

Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::FontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(TControl::AnchorKinds)
