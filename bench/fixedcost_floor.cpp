// The least a Qt Widgets program pays to do what `reporthost run --sql`
// does before any of its own work: load Qt Widgets, Gui and Sql, make the
// application on the minimal platform, open the SQLite file through the Qt
// driver and ask it one thing. bench_fixedcost times it beside the host, so
// what the host adds beyond Qt itself shows in the same run.

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QWidget>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "minimal:fontconfig");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    QWidget form;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    if (!db.open())
        return 1;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("select 1")) && q.next() ? 0 : 1;
}
