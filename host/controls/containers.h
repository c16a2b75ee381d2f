/*
 * Each class extends TControl and exposes its state as Qt properties. The memo keeps its text in
 * the inner editor, while the panel and the sheet hold their captions themselves. Sheets join a
 * page control through addSheet, after which caption changes reach their tabs through
 * sheetCaptionChanged.
 */
#pragma once

// Containers and blocks of text: panel, memo, tab sheet and page control.

#include "controls/control.h"

#include <QStringList>

class QPlainTextEdit;
class QTabWidget;

class REPORTFW_EXPORT TPanel : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(BevelKind BevelOuter READ BevelOuter WRITE setBevelOuter)
public:
    // Raised puts the light edge at top and left, lowered at bottom and right.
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
    // Split from Text on each call, not stored, so setLines and setText replace the same content.
    QStringList Lines() const;
    void setLines(const QStringList &v);
    bool ReadOnly() const;
    void setReadOnly(bool v);

private:
    QPlainTextEdit *m_edit;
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
    // Reparents the sheet into the tab widget, which then owns it.
    void addSheet(TTabSheet *sheet);
    void sheetCaptionChanged(TTabSheet *sheet);
    QTabWidget *tabWidget() const { return m_tabs; }
    QWidget *clientWidget() override;

protected:
    // Resizes every sheet, hidden ones included, so anchored controls can follow.
    void placeSatellites() override;

private:
    QSize sheetSize() const;
    QTabWidget *m_tabs;
};
