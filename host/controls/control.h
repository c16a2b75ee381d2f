#pragma once

// The base of the control set: the control every visual control derives
// from, its font sub-object, the classic colour names, the static label and
// the key codes the classic controls speak.

#include "core/reportfw_global.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QWidget>

class QLabel;

// Forms that offer lookups implement this; an edit with a HotKey asks the
// nearest such ancestor when the key is pressed.
class REPORTFW_EXPORT LookupHost
{
public:
    virtual ~LookupHost() = default;
    virtual void lookupRequested(quint16 key, QWidget *control) = 0;
};

// Virtual-key codes, the numbers layouts give keys by (a HotKey of 113 is F2).
namespace VirtualKey {
inline constexpr quint16 Return = 13;
inline constexpr quint16 Escape = 27;
inline constexpr quint16 Insert = 45;
inline constexpr quint16 Delete = 46;
inline constexpr quint16 F1 = 112;
inline constexpr quint16 F2 = 113;
} // namespace VirtualKey

// Virtual-key code of a Qt key (F1..F24 and a few editing keys); 0 if none.
REPORTFW_EXPORT quint16 virtualKeyOf(int qtKey);

// Colour names of the classic desktop palette ("clWindowText", "clRed") and
// "#rrggbb"; an invalid QColor for an unknown name.
REPORTFW_EXPORT QColor colorFromName(const QString &name);

// The framework's default form font: 12 pixels, a Song face where one is
// installed, AR PL UMing CN in its place otherwise. A TFont naming the Song
// face ("宋体", "SimSun") gets the same.
REPORTFW_EXPORT QFont defaultFormFont();
// Gives a widget the forms' font unless it has that font already (inherited
// from the application, as in the host): setting it anyway sends a font
// change through all its children, and makes a combo box build its popup.
REPORTFW_EXPORT void useFormFont(QWidget *widget);

// A window's wanted size cut to what the screen it opens on leaves free (its
// available geometry), with room kept for a window manager's title bar and
// borders, so that the whole window and its buttons can be reached.
REPORTFW_EXPORT QSize sizeOnScreen(const QWidget *window, const QSize &wanted);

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

    // Properties set one after another (a layout's "Font": {...}) take effect
    // once, at the last endUpdate(): applying walks every child of the target.
    void beginUpdate() { ++m_updating; }
    void endUpdate();

    // A target that paints its text in qcolor() itself (a printed control)
    // takes the font alone: its palette, and the widgets it holds, are not
    // touched.
    void setFontOnly(bool v) { m_fontOnly = v; }

private:
    void apply();
    QWidget *m_target;
    bool m_fontOnly = false;
    int m_updating = 0;
    bool m_pending = false;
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
    bool focusNextPrevChild(bool next) override;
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

Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::FontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(TControl::AnchorKinds)
