#include "forms/dialogs.h"

#include "data/dataset.h"
#include "data/datasetmodel.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QStyle>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

void applyFieldWidths(QTableView *view)
{
    const QAbstractItemModel *model = view->model();
    const int charWidth = view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    for (int c = 0; c < model->columnCount(); ++c) {
        const int chars = model->headerData(c, Qt::Horizontal, DataSetModel::DisplayWidthRole).toInt();
        if (chars > 0)
            view->setColumnWidth(c, chars * charWidth + 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8);
    }
}

} // namespace

QTableView *newRowsView(QAbstractItemModel *model, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->horizontalHeader()->setStretchLastSection(true);
    view->verticalHeader()->hide();
    applyFieldWidths(view);
    QObject::connect(model, &QAbstractItemModel::modelReset, view, [view] { applyFieldWidths(view); });
    QObject::connect(model, &QAbstractItemModel::headerDataChanged, view, [view] { applyFieldWidths(view); });
    return view;
}

int GuiInteraction::showMessage(QWidget *parent, const QString &code, const QString &text, int style)
{
    // The code is for the help desk: small, under the text a person reads.
    const QString body = text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
                         + QStringLiteral("<br><small style=\"color:gray\">%1</small>").arg(code.toHtmlEscaped());
    QMessageBox box(style == Warning ? QMessageBox::Warning : style == Error ? QMessageBox::Critical
                                                                             : QMessageBox::Information,
                    QApplication::applicationDisplayName(), body, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    box.exec();
    return 1;
}

namespace {

// Sends the keys that move through rows from a search box to the view.
class ArrowsToView : public QObject
{
public:
    explicit ArrowsToView(QAbstractItemView *view) : m_view(view) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            switch (static_cast<QKeyEvent *>(event)->key()) {
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                QCoreApplication::sendEvent(m_view, event);
                return true;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractItemView *m_view;
};

} // namespace

QString GuiInteraction::chooseRow(QWidget *parent, const QString &title, const QString &searchFor,
                                  TurADODataSet *rows, const QStringList &resultFields)
{
    DataSetModel model(rows);
    DataSetSortModel search;
    search.setSourceModel(&model);
    // The search box matches any column's text as the user sees it.
    search.setFilterKeyColumn(-1);
    search.setFilterCaseSensitivity(Qt::CaseInsensitive);
    QDialog dlg(parent);
    dlg.setWindowTitle(QCoreApplication::translate("GuiInteraction", "Look up - ") + title);
    dlg.resize(420, 360);
    auto *layout = new QVBoxLayout(&dlg);
    auto *filter = new QLineEdit(&dlg);
    filter->setPlaceholderText(QCoreApplication::translate("GuiInteraction", "Search code or name"));
    QTableView *table = newRowsView(&search, &dlg);
    table->setSortingEnabled(true);
    table->sortByColumn(-1, Qt::AscendingOrder);   // the statement's order until a header is clicked
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setText(QCoreApplication::translate("GuiInteraction", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QCoreApplication::translate("GuiInteraction", "Cancel"));
    layout->addWidget(filter);
    layout->addWidget(table);
    layout->addWidget(buttons);
    // The first row found is the current one, highlighted and in view: the
    // filter leaves the view scrolled where it was, over rows now gone.
    const auto showFirst = [table, &search] {
        if (search.rowCount() == 0)
            return;
        table->selectRow(0);
        table->scrollTo(table->currentIndex());
    };
    QObject::connect(filter, &QLineEdit::textChanged, table, [&search, showFirst](const QString &text) {
        search.setFilterFixedString(text);
        showFirst();
    });
    // The search starts from what the field holds, selected, so typing
    // replaces it; the arrow keys move the highlight while the search box
    // keeps the focus.
    filter->setText(searchFor);
    filter->selectAll();
    showFirst();
    ArrowsToView arrows(table);
    filter->installEventFilter(&arrows);
    QObject::connect(table, &QTableView::doubleClicked, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    if (dlg.exec() != QDialog::Accepted)
        return QString();
    const QModelIndex current = search.mapToSource(table->currentIndex());
    if (!current.isValid())
        return QString();
    QStringList out;
    for (const QString &name : resultFields) {
        TField *f = rows->findField(name);
        out << (f ? rows->value(current.row(), f->index()).toString() : QString());
    }
    return out.join(QLatin1Char(';'));
}

int GuiInteraction::execModal(QDialog *dialog)
{
    // The window the dialog was opened from gets the keyboard back when it
    // closes, also where no window manager hands it back.
    const QPointer<QWidget> opener = QApplication::activeWindow();
    const int result = dialog->exec();
    if (opener && opener != dialog && opener->isVisible()
        && (!QApplication::activeWindow() || QApplication::activeWindow() == dialog))
        opener->activateWindow();
    return result;
}

QString GuiInteraction::askPassword(QWidget *parent, const QString &prompt)
{
    bool ok = false;
    const QString pw = QInputDialog::getText(parent, QApplication::applicationDisplayName(), prompt,
                                             QLineEdit::Password, QString(), &ok);
    return ok ? pw : QString();
}
