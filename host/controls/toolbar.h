#pragma once

// The tool bar of the forms, its buttons and the glyphs buttons show.

#include "controls/control.h"

#include <QIcon>

class QToolButton;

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
    void makeIcon();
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
