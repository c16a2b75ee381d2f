#pragma once

// The printed controls a band holds: frames, labels, data-bound texts, system
// data, memos and shapes. Each places itself in design pixels and turns into
// drawn items (report/document.h) when its band prints.

#include "core/reportfw_global.h"
#include "report/document.h"

#include <QColor>
#include <QFontMetricsF>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class TFont;
class TQRBand;

// Frame lines of a printed control.
class REPORTFW_EXPORT TQRFrame : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(bool DrawTop MEMBER m_top)
    Q_PROPERTY(bool DrawBottom MEMBER m_bottom)
    Q_PROPERTY(bool DrawLeft MEMBER m_left)
    Q_PROPERTY(bool DrawRight MEMBER m_right)
    Q_PROPERTY(int Width MEMBER m_width)
public:
    explicit TQRFrame(QObject *parent) : QObject(parent) {}
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    int sides() const { return (m_top ? 1 : 0) | (m_bottom ? 2 : 0) | (m_left ? 4 : 0) | (m_right ? 8 : 0); }
    int width() const { return m_width; }

private:
    QString m_color = QStringLiteral("clBlack");
    bool m_top = false, m_bottom = false, m_left = false, m_right = false;
    int m_width = 1;
};

// Base of everything a band prints: place and size in design pixels.
class REPORTFW_EXPORT TQRPrintable : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledState)
    Q_PROPERTY(TQRFrame *Frame READ Frame)
public:
    explicit TQRPrintable(QWidget *parent);
    int Left() const { return m_rect.x(); }
    void setLeft(int v) { m_rect.moveLeft(v); }
    int Top() const { return m_rect.y(); }
    void setTop(int v) { m_rect.moveTop(v); }
    int Width() const { return m_rect.width(); }
    void setWidth(int v) { m_rect.setWidth(v); }
    int Height() const { return m_rect.height(); }
    void setHeight(int v) { m_rect.setHeight(v); }
    bool Enabled() const { return m_enabled; }
    void setEnabledState(bool v) { m_enabled = v; }
    TQRFrame *Frame() const { return m_frame; }
    TQRBand *band() const;

    // Items for this control with the band's top at bandTop; the height it
    // takes (more than Height when it stretches).
    virtual qreal printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop) = 0;
    // The height it will take when printed now (before printTo).
    virtual qreal printHeight() { return m_rect.height(); }

private:
    QRect m_rect{0, 0, 65, 17};
    bool m_enabled = true;
    TQRFrame *m_frame;
};

// Labels, data-bound texts, system data and memos: one text in a box.
class REPORTFW_EXPORT TQRCustomLabel : public TQRPrintable
{
    Q_OBJECT
    Q_MOC_INCLUDE("controls/control.h")
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(TextAlignment Alignment READ Alignment WRITE setAlignment)
    Q_PROPERTY(bool AlignToBand MEMBER m_alignToBand)
    Q_PROPERTY(bool AutoSize MEMBER m_autoSize)
    Q_PROPERTY(bool AutoStretch MEMBER m_autoStretch)
    Q_PROPERTY(bool WordWrap MEMBER m_wordWrap)
    Q_PROPERTY(bool Transparent MEMBER m_transparent)
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(TFont *Font READ Font)
public:
    enum TextAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TextAlignment)

    explicit TQRCustomLabel(QWidget *parent);
    QString Caption() const { return m_caption; }
    void setCaption(const QString &v) { m_caption = v; }
    TextAlignment Alignment() const { return m_alignment; }
    void setAlignment(TextAlignment v) { m_alignment = v; }
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    TFont *Font() const { return m_font; }
    // The font colour a print event may change (black, blue, red...).
    void setFontColor(const QColor &c);
    QColor fontColor() const;

    qreal printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop) override;
    qreal printHeight() override;

    // A text printed in place of the content (a masked cost figure); empty:
    // none.
    void setMaskText(const QString &v) { m_maskText = v; }
    // Resolves the text to print now and raises OnPrint (before printTo).
    void resolveText();
    // Size of a text in this control's font, in design pixels.
    QSizeF measure(const QString &text, qreal wrapWidth) const;

signals:
    // Raised as the control prints: Value is the text about to print, and a
    // handler may change it (and the font colour) for this print alone.
    void OnPrint(QObject *sender, QString &Value);

protected:
    virtual bool holdsPageCount() const { return false; }
    // The text before the print event (the caption, a field's text ...).
    virtual QString contentText() { return m_caption; }
    // Flags for drawing: alignment, word wrap.
    int textFlags() const;

private:
    QRectF boxFor(const QString &text, qreal left, qreal top);
    const QFontMetricsF &metrics() const;
    mutable std::unique_ptr<QFontMetricsF> m_metrics;
    mutable QFont m_metricsFont;
    QString m_caption;
    TextAlignment m_alignment = taLeftJustify;
    bool m_alignToBand = false;
    bool m_autoSize = true;
    bool m_autoStretch = false;
    bool m_wordWrap = false;
    bool m_transparent = true;
    QString m_color = QStringLiteral("clWhite");
    TFont *m_font;
    QColor m_fontColor;
    QString m_maskText;
    QString m_pendingText;
    bool m_havePending = false;
};

class REPORTFW_EXPORT TQRLabel : public TQRCustomLabel
{
    Q_OBJECT
public:
    explicit TQRLabel(QWidget *parent = nullptr);
};

// The display text of a field in the current row of a data set.
class REPORTFW_EXPORT TQRDBText : public TQRCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(QString DataField MEMBER m_field)
public:
    explicit TQRDBText(QWidget *parent = nullptr);

protected:
    QString contentText() override;

private:
    QString m_field;
};

// What the report knows while it prints: page numbers, date and time.
class REPORTFW_EXPORT TQRSysData : public TQRCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(SysDataKind Data MEMBER m_data)
    Q_PROPERTY(QString Text MEMBER m_text)
    Q_PROPERTY(QString PageTemplate MEMBER m_pageTemplate)
public:
    // qrsPageNumber prints PageTemplate with %1 the page and %2 the number
    // of pages, known once the pass has ended.
    enum SysDataKind { qrsPageNumber, qrsDate, qrsTime, qrsDateTime, qrsReportTitle, qrsDetailNo, qrsDetailCount };
    Q_ENUM(SysDataKind)
    explicit TQRSysData(QWidget *parent = nullptr);

    // Whether it prints the page number (and so may print the page count).
    bool printsPageNumber() const { return m_data == qrsPageNumber; }

protected:
    QString contentText() override;
    bool holdsPageCount() const override;

private:
    SysDataKind m_data = qrsPageNumber;
    QString m_text;
    QString m_pageTemplate = QStringLiteral("%1");
};

// Lines of text, wrapped to the box.
class REPORTFW_EXPORT TQRMemo : public TQRCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
public:
    explicit TQRMemo(QWidget *parent = nullptr);
    QStringList Lines() const { return m_lines; }
    void setLines(const QStringList &v) { m_lines = v; }

protected:
    QString contentText() override { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
};

class REPORTFW_EXPORT TQRPen : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(int Width MEMBER m_width)
public:
    explicit TQRPen(QObject *parent) : QObject(parent) {}
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    int width() const { return m_width; }

private:
    QString m_color = QStringLiteral("clBlack");
    int m_width = 1;
};

class REPORTFW_EXPORT TQRBrush : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Color READ Color WRITE setColor)
    Q_PROPERTY(BrushKind Style MEMBER m_style)
public:
    enum BrushKind { bsSolid, bsClear };
    Q_ENUM(BrushKind)
    explicit TQRBrush(QObject *parent) : QObject(parent) {}
    QString Color() const { return m_color; }
    void setColor(const QString &v);
    bool clear() const { return m_style == bsClear; }

private:
    QString m_color = QStringLiteral("clWhite");
    BrushKind m_style = bsSolid;
};

class REPORTFW_EXPORT TQRShape : public TQRPrintable
{
    Q_OBJECT
    Q_PROPERTY(ShapeKind Shape MEMBER m_shape)
    Q_PROPERTY(TQRPen *Pen READ Pen)
    Q_PROPERTY(TQRBrush *Brush READ Brush)
public:
    enum ShapeKind { qrsRectangle, qrsHorLine, qrsVertLine, qrsCircle };
    Q_ENUM(ShapeKind)
    explicit TQRShape(QWidget *parent = nullptr);
    TQRPen *Pen() const { return m_pen; }
    TQRBrush *Brush() const { return m_brush; }
    qreal printTo(QList<ReportItem> &items, qreal bandLeft, qreal bandTop) override;

private:
    ShapeKind m_shape = qrsRectangle;
    TQRPen *m_pen;
    TQRBrush *m_brush;
};
