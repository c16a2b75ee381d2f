#pragma once

// The condition store: a non-visual component that form layouts place, which
// saves and restores a form's conditions.

#include "core/reportfw_global.h"

#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QWidget;

// Saves and restores the values of the listed "control.property" keys of its
// form, per user and per report, in a JSON file written atomically.
//
// Keys are matched ignoring case, as property names are; the file and
// collect() use the list's own spelling. Every value that enters the form,
// from the store, a conditions file or the command line, goes through
// value(), so one rule decides what a key takes.
class REPORTFW_EXPORT TurConditionStorage : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
public:
    explicit TurConditionStorage(QObject *owner = nullptr);

    QStringList Items() const { return m_items; }
    void setItems(const QStringList &items) { m_items = items; }

    // The folder of saved conditions: "conditions" in the host's folder of
    // the user's configuration (~/.config/reporthost/conditions).
    static QString defaultFolder();
    // The file for a user and a report under the condition folder. Names are
    // escaped to one path component each; a name too long for a file name
    // becomes a readable prefix and a hash of the whole name.
    static QString storeFile(const QString &folder, const QString &user, const QString &report);
    // The values of the listed keys as the form holds them now. A key whose
    // control or property is missing is left out.
    QVariantMap collect(const QObject *form) const;

    // A value for a key of the list, given as text (the command line) or as
    // a JSON value: the typed value under the list's spelling of the key, or
    // a refusal (a catalogue text) that names the key and what it takes.
    struct Value
    {
        QString key;
        QVariant value;
        QString refusal;
        bool ok() const { return refusal.isEmpty(); }
    };
    Value value(const QObject *form, const QString &key, const QVariant &given) const;
    // Writes the values to their keys in the list's order, so a control's
    // dependants follow it. Answers the refusals; a refused value leaves its
    // field as it is.
    QStringList apply(QObject *form, const QVariantMap &values) const;

    // Store files are small; anything larger is not one.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    enum class ReadResult { Loaded, NoFile, Damaged, Unreadable };
    // Where a file comes from: the store, which is a regular file or nothing
    // (a FIFO or a device there is Unreadable, never waited on), or a file
    // the caller names (a pipe is read as it comes, never waited on to open).
    enum class Source { Store, Given };
    // Reads a conditions file and nothing else: the file stays as it is.
    // error holds the reason for Damaged and Unreadable.
    static ReadResult read(const QString &file, QVariantMap *values, QString *error, Source source = Source::Store);

    enum class LoadResult { Loaded, NoFile, SetAside, NotSetAside, Unreadable };
    // Reads the user's own store file. A damaged one is renamed aside under a
    // name never used before (setAsideAs); when that fails it is left where
    // it is (NotSetAside, with renameError) and
    // save() will not write over it. The caller keeps its defaults.
    static LoadResult load(const QString &file, QVariantMap *values, QString *setAsideAs, QString *error,
                           QString *renameError = nullptr);
    // Atomic write (temporary file renamed over the old one). A damaged file
    // in the way is kept, not replaced; so is anything but a regular file.
    static bool save(const QString &file, const QVariantMap &values, QString *error);

    // Resolves "control.property" on the form, ignoring the case of the
    // property name; false when either is missing.
    static bool resolve(const QObject *form, const QString &key, QObject **control, QByteArray *property);

private:
    QStringList m_items;
};
