#pragma once

// Edits: the single-line edit with its bound label and key hooks, the mask
// edit, the button edit, and the small speed button a mask edit carries.

#include "controls/control.h"

class QInputMethodEvent;
class QKeyEvent;
class QLineEdit;
class QToolButton;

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
    bool handleCommit(QInputMethodEvent *ime);
    // text with each character passed through OnKeyPress; the ones it turns
    // into NUL are dropped.
    QString passKeyPress(const QString &text);
    bool m_resending = false;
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
