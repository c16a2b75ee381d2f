// The condition store's reader on any bytes in a file: a result, never a
// crash. A file it loads gives the values the JSON holds and survives a save
// and a load; a file it refuses is set aside whole, under the name it says.

#include "forms/conditionstore.h"
#include "fuzzcheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid(), dir.errorString());
    const QString file = dir.filePath(QStringLiteral("Toptvedrin4.json"));
    {
        QFile f(file);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), f.errorString());
    }

    QVariantMap values;
    QString aside;
    QString error;
    const auto result = TurConditionStorage::load(file, &values, &aside, &error);
    switch (result) {
    case TurConditionStorage::LoadResult::Loaded: {
        const QJsonObject held = QJsonDocument::fromJson(bytes).object().value(QStringLiteral("values")).toObject();
        FUZZ_CHECK(values == held.toVariantMap(), QStringLiteral("the values differ from the file's"));
        FUZZ_CHECK(QFile::exists(file), QStringLiteral("a loaded file went away"));
        FUZZ_CHECK(TurConditionStorage::save(file, values, &error), error);
        QVariantMap again;
        FUZZ_CHECK(TurConditionStorage::load(file, &again, &aside, &error) == TurConditionStorage::LoadResult::Loaded,
                   QStringLiteral("a saved store does not load: ") + error);
        FUZZ_CHECK(again == values, QStringLiteral("saved and loaded values differ"));
        break;
    }
    case TurConditionStorage::LoadResult::SetAside: {
        FUZZ_CHECK(!QFile::exists(file) && !error.isEmpty(), QStringLiteral("set aside, but the file stayed or no reason was given"));
        QFile kept(aside);
        FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes, QStringLiteral("the file set aside is not the one refused"));
        break;
    }
    case TurConditionStorage::LoadResult::NotSetAside: {
        // A damaged file that could not be renamed stays as it was.
        QFile kept(file);
        FUZZ_CHECK(kept.open(QIODevice::ReadOnly) && kept.readAll() == bytes && !error.isEmpty(),
                   QStringLiteral("a file that was not set aside changed, or no reason was given"));
        break;
    }
    case TurConditionStorage::LoadResult::NoFile:
    case TurConditionStorage::LoadResult::Unreadable:
        FUZZ_CHECK(false, QStringLiteral("a readable file gave %1 (%2)").arg(int(result)).arg(error));
    }
    return 0;
}
