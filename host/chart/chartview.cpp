#include "chart/chartview.h"

#include "core/platform.h"

#include <QDialog>
#include <QDir>
#include <QLibrary>

ChartView::~ChartView() = default;

namespace {

using CreateFn = ChartView *(*)(QWidget *owner);

struct ChartLibrary
{
    CreateFn create = nullptr;
    QString error; // why it could not be loaded
};

const ChartLibrary &chartLibrary()
{
    // Beside the framework library, wherever that was loaded from; loaded
    // once and never unloaded, since the windows it makes run its code.
    static const ChartLibrary loaded = [] {
        ChartLibrary c;
        QLibrary library(QDir(Platform::frameworkFolder()).filePath(QStringLiteral("reportfw_chart")));
        if (!library.load()) {
            c.error = library.errorString();
            return c;
        }
        c.create = reinterpret_cast<CreateFn>(library.resolve("reportfwCreateChartView"));
        if (!c.create)
            c.error = QStringLiteral("%1 has no reportfwCreateChartView").arg(library.fileName());
        return c;
    }();
    return loaded;
}

} // namespace

ChartView *ChartView::create(QWidget *owner, QString *error)
{
    const ChartLibrary &library = chartLibrary();
    if (!library.create) {
        *error = library.error;
        return nullptr;
    }
    return library.create(owner);
}

ChartView *ChartView::of(QDialog *dialog)
{
    return dynamic_cast<ChartView *>(dialog);
}
