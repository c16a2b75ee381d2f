#pragma once

// A field of the data set (TurADODataSet): name, type, display settings and
// the text hook; its value is the data set's current row.

#include "core/reportfw_global.h"
#include "data/datacolumn.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>

class TurADODataSet;

class REPORTFW_EXPORT TField : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString FieldName READ fieldName)
    Q_PROPERTY(QString DisplayLabel READ displayLabel WRITE setDisplayLabel NOTIFY changed)
    Q_PROPERTY(bool Visible READ visible WRITE setVisible NOTIFY changed)
    Q_PROPERTY(int DisplayWidth READ displayWidth WRITE setDisplayWidth NOTIFY changed)
    Q_PROPERTY(int Size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(int Decimals READ decimals WRITE setDecimals NOTIFY changed)
    Q_PROPERTY(bool Percent READ percent WRITE setPercent NOTIFY changed)

public:
    // sender, the text to show (preset to the default text), whether it is
    // for display (true) or for editing.
    using GetTextHandler = std::function<void(TField *sender, QString &text, bool displayText)>;

    QString fieldName() const { return m_name; }
    QString displayLabel() const { return m_displayLabel; }
    void setDisplayLabel(const QString &label);
    bool visible() const { return m_visible; }
    void setVisible(bool visible);
    int displayWidth() const { return m_displayWidth; }
    void setDisplayWidth(int width);
    int size() const { return m_size; }
    void setSize(int size);
    // Decimals of a Float field's display text, digits grouped; -1 (the
    // default) shows the value as asString() does. Integers show plain.
    int decimals() const { return m_decimals; }
    void setDecimals(int decimals);
    // A share in percent (33.12 for 33.12 %): views show the number as it
    // is, a workbook holds the fraction under a percent format.
    bool percent() const { return m_percent; }
    void setPercent(bool percent);

    FieldType dataType() const { return m_type; }
    int index() const { return m_index; }
    TurADODataSet *dataSet() const { return m_dataSet; }

    // The value in the data set's current row; invalid when NULL or when
    // there is no current row.
    QVariant value() const;
    bool isNull() const;
    // Conversions of the current value; NULL gives "", 0 or false.
    QString asString() const;
    double asFloat() const;
    qint64 asInteger() const;
    bool asBoolean() const;

    void setOnGetText(GetTextHandler handler);
    // A figure the signed-in user may not see (a cost without the cost
    // right): when set, every view of the field shows this text in place of
    // the value, whatever its hook says, and no output holds the value (the
    // CSV of stored values, a workbook, a chart). Empty: shown.
    void setMaskText(const QString &mask);
    QString maskText() const { return m_maskText; }
    bool isMasked() const { return !m_maskText.isEmpty(); }
    // The text a view shows for the current row: the default text (by
    // Decimals for a Float field, else asString()) passed through the hook
    // when one is set.
    QString displayText() const;
    // The same for a given row: the hook sees that row as the current one,
    // and the cursor is back where it was afterwards.
    QString displayText(int row) const;

signals:
    void changed();

private:
    friend class TurADODataSet;
    TField(TurADODataSet *dataSet, const QString &name, FieldType type, int size, int index);

    TurADODataSet *m_dataSet;
    QString m_name;
    QString m_displayLabel;
    FieldType m_type;
    int m_size;
    int m_index;
    int m_displayWidth = 0;
    int m_decimals = -1;
    bool m_percent = false;
    bool m_visible = true;
    GetTextHandler m_onGetText;
    QString m_maskText;
};
