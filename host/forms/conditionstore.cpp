#include "forms/conditionstore.h"

#include "core/utils.h"
#include "core/wholefile.h"
#include "core/messagecodes.h"
#include "core/messages.h"
#include "core/platform.h"
#include "forms/layout.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

#include <cmath>
#include <limits>
#include <optional>

namespace {

// A name as one safe path component: letters, digits and '-' stay,
// everything else is written as _xx hex, so no user or report name can
// climb out of the condition folder. A name whose escaped form would pass
// maxBytes becomes a readable prefix, "__" and the SHA-256 of the whole
// name: an escaped name never holds "__" ('_' always starts an escape), so a
// hashed name never meets a plain one, and names that fit keep the file
// they always had.
QString pathComponent(const QString &name, qsizetype maxBytes)
{
    QString out;
    for (const char c : name.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-')
            out += QLatin1Char(c);
        else
            out += QStringLiteral("_%1").arg(u, 2, 16, QLatin1Char('0'));
    }
    if (out.isEmpty())
        return QStringLiteral("_");
    if (out.size() <= maxBytes)
        return out;
    QString prefix = out.left(64);
    const qsizetype escape = prefix.lastIndexOf(QLatin1Char('_'));
    if (escape >= 0 && escape > prefix.size() - 3)
        prefix.truncate(escape); // never half an escape
    return prefix + QStringLiteral("__")
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Room the set-aside name of a store file takes after the report's name:
// ".json.corrupt-yyyyMMddHHmmss-nnn".
constexpr qsizetype SetAsideRoom = 32;
constexpr qsizetype NameMax = 255;

// What a refusal shows of the value it refuses.
QString shown(const QVariant &v)
{
    if (v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.typeId() == QMetaType::QVariantList)
        return QStringLiteral("[...]");
    if (v.typeId() == QMetaType::QVariantMap)
        return QStringLiteral("{...}");
    // A refusal quotes what was given, never all of a large or unprintable one.
    return givenTextExcerpt(v.toString());
}

// A whole number given as a JSON number or as decimal text (an optional
// minus and digits, nothing around them).
std::optional<qint64> wholeNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        const double d = v.toDouble();
        if (std::isfinite(d) && d == std::trunc(d) && std::abs(d) < 1e15)
            return qint64(d);
        return std::nullopt;
    }
    case QMetaType::QString: {
        static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,18}$"));
        const QString s = v.toString();
        if (!digits.match(s).hasMatch())
            return std::nullopt;
        return s.toLongLong();
    }
    default:
        return std::nullopt;
    }
}

// What the form's own edits hold at most when no MaxLength is set.
constexpr int EditTextLimit = 32767;

} // namespace

TurConditionStorage::TurConditionStorage(QObject *owner) : QObject(owner) {}

QString TurConditionStorage::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/reporthost/conditions");
}

QString TurConditionStorage::storeFile(const QString &folder, const QString &user, const QString &report)
{
    return QDir(folder).filePath(pathComponent(user, NameMax) + QLatin1Char('/')
                                 + pathComponent(report, NameMax - SetAsideRoom) + QStringLiteral(".json"));
}

bool TurConditionStorage::resolve(const QObject *form, const QString &key, QObject **control, QByteArray *property)
{
    const int dot = key.indexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == key.size() - 1)
        return false;
    const QString name = key.left(dot);
    QObject *c = form->findChild<QObject *>(name);
    if (!c) {
        // Control names are matched ignoring case too, as property names are.
        for (QObject *o : form->findChildren<QObject *>())
            if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) {
                c = o;
                break;
            }
    }
    if (!c)
        return false;
    const QMetaProperty p = Layout::findProperty(c, key.mid(dot + 1));
    if (!p.isValid() || !p.isReadable())
        return false;
    *control = c;
    *property = p.name();
    return true;
}

QVariantMap TurConditionStorage::collect(const QObject *form) const
{
    QVariantMap out;
    for (const QString &key : m_items) {
        QObject *c = nullptr;
        QByteArray prop;
        if (!resolve(form, key, &c, &prop))
            continue;
        QVariant v = c->property(prop.constData());
        if (v.metaType().id() != QMetaType::Bool && v.metaType().id() != QMetaType::Int)
            v = v.toString();
        out.insert(key, v);
    }
    return out;
}

TurConditionStorage::Value TurConditionStorage::value(const QObject *form, const QString &key,
                                                      const QVariant &given) const
{
    Value out;
    out.key = key;
    const auto listed = std::find_if(m_items.begin(), m_items.end(), [&](const QString &k) {
        return k.compare(key, Qt::CaseInsensitive) == 0;
    });
    QObject *c = nullptr;
    QByteArray prop;
    QMetaProperty p;
    if (listed != m_items.end() && resolve(form, *listed, &c, &prop))
        p = c->metaObject()->property(c->metaObject()->indexOfProperty(prop.constData()));
    const int type = p.isValid() ? p.metaType().id() : QMetaType::UnknownType;
    if (!p.isWritable() || (type != QMetaType::Bool && type != QMetaType::Int && type != QMetaType::QString)) {
        out.refusal = MessageCatalogue::text(MessageCode::ConditionKeyUnknown,
                                             {givenTextExcerpt(key), m_items.join(QStringLiteral(", "))});
        return out;
    }
    out.key = *listed;
    auto refuse = [&](const QString &accepts) {
        out.refusal = MessageCatalogue::text(MessageCode::ConditionValueRefused, {out.key, shown(given), accepts});
        return out;
    };
    const bool isText = given.typeId() == QMetaType::QString;

    if (type == QMetaType::Bool) {
        if (given.typeId() == QMetaType::Bool)
            out.value = given.toBool();
        else if (isText && (given.toString() == u"true" || given.toString() == u"false"))
            out.value = given.toString() == u"true";
        else
            return refuse(MessageCatalogue::text(MessageCode::AcceptsBoolean));
        return out;
    }

    if (type == QMetaType::Int) {
        // An item index of a list control is -1 or the index of one of its
        // items: a control that ignores any other index would otherwise run
        // on its default without a word.
        const QMetaProperty items = Layout::findProperty(c, QStringLiteral("Items"));
        const bool choice = qstricmp(p.name(), "ItemIndex") == 0 && items.isValid()
                            && items.metaType().id() == QMetaType::QStringList;
        const std::optional<qint64> n = wholeNumber(given);
        if (choice) {
            const QStringList names = items.read(c).toStringList();
            QStringList indexed;
            for (int i = 0; i < names.size(); ++i)
                indexed << QStringLiteral("%1 %2").arg(i).arg(names.at(i));
            if (!n || *n < -1 || *n >= names.size())
                return refuse(MessageCatalogue::text(MessageCode::AcceptsChoice, {indexed.join(QStringLiteral(", "))}));
        } else if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<qint32>::max()) {
            return refuse(MessageCatalogue::text(MessageCode::AcceptsNumber,
                                                 {QString::number(std::numeric_limits<qint32>::min()),
                                                  QString::number(std::numeric_limits<qint32>::max())}));
        }
        out.value = qint32(*n);
        return out;
    }

    // A text goes in whole or not at all: the edit would cut it to its
    // MaxLength and the report would run on the part that fits.
    const QMetaProperty maxLength = Layout::findProperty(c, QStringLiteral("MaxLength"));
    const int set = maxLength.isValid() ? maxLength.read(c).toInt() : 0;
    const int limit = set > 0 ? set : EditTextLimit;
    // No control character either: a NUL would cut the statement short, and
    // none belongs in a one-line condition.
    if (!isText || given.toString().size() > limit || hasControlCharacter(given.toString()))
        return refuse(MessageCatalogue::text(MessageCode::AcceptsText, {QString::number(limit)}));
    out.value = given.toString();
    return out;
}

QStringList TurConditionStorage::apply(QObject *form, const QVariantMap &values) const
{
    QStringList refusals;
    QVariantMap accepted;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const Value v = value(form, it.key(), it.value());
        if (!v.ok())
            refusals << v.refusal;
        else if (accepted.contains(v.key))
            refusals << MessageCatalogue::text(MessageCode::ConditionKeyTwice, {v.key});
        else
            accepted.insert(v.key, v.value);
    }
    // In the order of the list, so a control's dependants follow it.
    for (const QString &key : m_items) {
        const auto it = accepted.constFind(key);
        if (it == accepted.constEnd())
            continue;
        QObject *c = nullptr;
        QByteArray prop;
        if (resolve(form, key, &c, &prop))
            c->setProperty(prop.constData(), *it);
    }
    return refusals;
}

TurConditionStorage::ReadResult TurConditionStorage::read(const QString &file, QVariantMap *values, QString *error,
                                                          Source source)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink())
        return ReadResult::NoFile;
    // Opened without waiting: a FIFO in the store's place would hold the
    // window's thread in open() for ever.
    QString why;
    const int fd = Platform::openForReading(file, source == Source::Store, &why);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        if (error)
            *error = fd < 0 ? why : f.errorString();
        return ReadResult::Unreadable;
    }
    // Never more than a store file can hold: a device or a huge file would
    // otherwise be read into memory whole.
    const QByteArray bytes = f.read(MaxFileSize + 1);
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return ReadResult::Unreadable;
    }
    f.close();
    if (bytes.size() > MaxFileSize) {
        if (error)
            *error = QStringLiteral("larger than %1 bytes").arg(MaxFileSize);
        return ReadResult::Damaged;
    }
    QJsonParseError perr{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &perr);
    const QJsonValue vals = doc.object().value(QStringLiteral("values"));
    if (perr.error != QJsonParseError::NoError || !doc.isObject() || !vals.isObject()) {
        if (error)
            *error = perr.error != QJsonParseError::NoError
                         ? QStringLiteral("%1 at byte %2").arg(perr.errorString()).arg(perr.offset)
                         : QStringLiteral("no object of values");
        return ReadResult::Damaged;
    }
    *values = vals.toObject().toVariantMap();
    return ReadResult::Loaded;
}

TurConditionStorage::LoadResult TurConditionStorage::load(const QString &file, QVariantMap *values,
                                                          QString *setAsideAs, QString *error, QString *renameError)
{
    QString why;
    switch (read(file, values, &why)) {
    case ReadResult::Loaded:
        return LoadResult::Loaded;
    case ReadResult::NoFile:
        return LoadResult::NoFile;
    case ReadResult::Unreadable:
        if (error)
            *error = why;
        return LoadResult::Unreadable;
    case ReadResult::Damaged:
        break;
    }
    if (error)
        *error = why;
    // A name that was never used: a file damaged twice within a second must
    // not take the place of the first one set aside.
    const QString stem = file + QStringLiteral(".corrupt-")
                         + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmss"));
    QString failure;
    for (int n = 0; n < 1000; ++n) {
        const QString aside = n == 0 ? stem : stem + QStringLiteral("-%1").arg(n);
        const QFileInfo target(aside);
        if (target.exists() || target.isSymLink())
            continue;
        QFile f(file);
        if (f.rename(aside)) {
            if (setAsideAs)
                *setAsideAs = aside;
            return LoadResult::SetAside;
        }
        failure = f.errorString();
        if (!QFileInfo(aside).exists())
            break; // not the name being taken in between: the rename itself fails
    }
    if (renameError)
        *renameError = failure.isEmpty() ? QStringLiteral("no free name") : failure;
    return LoadResult::NotSetAside;
}

bool TurConditionStorage::save(const QString &file, const QVariantMap &values, QString *error)
{
    QVariantMap old;
    QString why;
    if (read(file, &old, &why) == ReadResult::Damaged) {
        // Left in place after it could not be set aside: what it holds may
        // still be worth something to the user.
        if (error)
            *error = MessageCatalogue::text(MessageCode::DamagedFileKept);
        return false;
    }
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(QFileInfo(file).absolutePath());
        return false;
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), 1);
    root.insert(QStringLiteral("values"), QJsonObject::fromVariantMap(values));
    // Whole or not at all: a full disk must not cut the user's good conditions short.
    const QByteArray bytes = QJsonDocument(root).toJson();
    return WholeFile::save(
        file, error, [&](QIODevice *out) { return out->write(bytes) == bytes.size(); }, WholeFile::Kind::RegularFile);
}
