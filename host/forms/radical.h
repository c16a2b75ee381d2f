#pragma once

// TfrmRadical: the base of condition forms and grids.

#include "core/reportfw_global.h"

#include "controls/controls.h"
#include "forms/form.h"

#include <QPointer>

// The base of condition forms and grids: start-up and lookups.
class REPORTFW_EXPORT TfrmRadical : public TForm, public LookupHost
{
    Q_OBJECT
public:
    Q_INVOKABLE explicit TfrmRadical(QWidget *owner);
    ~TfrmRadical() override;

    // Virtual operations, in the order the class declares them (its
    // virtual-table order).
    virtual bool BeforeStart();
    // A lookup asked on a control (F2, or the button of a button edit).
    virtual void OpenF2Window(quint16 &key, QWidget *sender);
    virtual void FormInit();

    // The framework's lookup window over table: codes and names from the
    // company database. fields names the columns whose values are answered,
    // joined by ';'. Answers "" when cancelled or when there is nothing to show.
    QString OpenF2Form(const QString &table, const QString &lookupCode, const QStringList &values,
                       const QStringList &fields, bool multiSelect, bool allowEmpty, const QString &filter);
    // Places the ';'-separated parts of a lookup answer into up to three
    // controls; an empty answer leaves them as they are.
    void PutDatas(const QString &text, QWidget *first, QWidget *second, QWidget *third);

public slots:
    // OnDialog handler of button edits: the same lookup as the F2 key.
    void urDBButtonEditDialog(QObject *sender);

protected:
    void lookupRequested(quint16 key, QWidget *control) override;

private:
    // The control a lookup is being asked on, while OpenF2Window runs.
    QPointer<QWidget> m_lookupControl;
};
