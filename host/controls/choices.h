#pragma once

// Choices: check box, radio group, up-down arrows and the report-style list.

#include "controls/control.h"

#include <QStringList>

class QCheckBox;
class QRadioButton;
class QToolButton;
class QComboBox;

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

// Up-down arrows bound to an edit (Associate): the arrows, and the up and
// down keys in the edit (ArrowKeys), step Position between Min and Max and
// write it into the edit.
class REPORTFW_EXPORT TUpDown : public TControl
{
    Q_OBJECT
    Q_PROPERTY(QWidget *Associate READ Associate WRITE setAssociate)
    Q_PROPERTY(int Min READ Min WRITE setMin)
    Q_PROPERTY(int Max READ Max WRITE setMax)
    Q_PROPERTY(int Position READ Position WRITE setPosition)
    Q_PROPERTY(int Increment READ Increment WRITE setIncrement)
    Q_PROPERTY(bool Wrap READ Wrap WRITE setWrap)
    Q_PROPERTY(bool ArrowKeys READ ArrowKeys WRITE setArrowKeys)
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
    bool ArrowKeys() const { return m_arrowKeys; }
    void setArrowKeys(bool v) { m_arrowKeys = v; }
    // One click on the upper (+1) or lower (-1) arrow.
    void step(int direction);
    QToolButton *upButton() const { return m_up; }
    QToolButton *downButton() const { return m_down; }
signals:
    void OnClick(QObject *sender);

protected:
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_associate;
    // The widget of the associate that receives its keys.
    QPointer<QWidget> m_keySource;
    QToolButton *m_up;
    QToolButton *m_down;
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
    int m_increment = 1;
    bool m_wrap = false;
    bool m_arrowKeys = true;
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
signals:
    void OnChange(QObject *sender);

private:
    QComboBox *m_combo;
};
