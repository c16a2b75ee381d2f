#include "forms/dialogs.h"

#include "core/messages.h"
#include "data/dataset.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The few words of the framework's own windows, in the user's language.
QString uiText(const char *chinese, const char *english)
{
    return MessageCatalogue::userLanguage() == MessageCatalogue::Language::Chinese ? QString::fromUtf8(chinese)
                                                                                   : QString::fromUtf8(english);
}

} // namespace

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

QString GuiInteraction::chooseRow(QWidget *parent, const QString &title, TurADODataSet *rows,
                                  const QStringList &resultFields)
{
    QDialog dlg(parent);
    dlg.setWindowTitle(uiText("查询 - ", "Look up - ") + title);
    dlg.resize(420, 360);
    auto *layout = new QVBoxLayout(&dlg);
    auto *filter = new QLineEdit(&dlg);
    filter->setPlaceholderText(uiText("输入编号或名称查找", "Search code or name"));
    auto *table = new QTableWidget(&dlg);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    buttons->button(QDialogButtonBox::Ok)->setText(uiText("确定", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(uiText("取消", "Cancel"));
    layout->addWidget(filter);
    layout->addWidget(table);
    layout->addWidget(buttons);

    const QList<TField *> fields = rows->fields();
    table->setColumnCount(int(fields.size()));
    QStringList headers;
    for (TField *f : fields)
        headers << f->property("DisplayLabel").toString();
    table->setHorizontalHeaderLabels(headers);
    table->setRowCount(rows->recordCount());
    for (int r = 0; r < rows->recordCount(); ++r)
        for (int c = 0; c < fields.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(rows->value(r, c).toString()));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    if (table->rowCount() > 0)
        table->selectRow(0);

    QObject::connect(filter, &QLineEdit::textChanged, table, [table](const QString &text) {
        int first = -1;
        for (int r = 0; r < table->rowCount(); ++r) {
            bool match = text.isEmpty();
            for (int c = 0; c < table->columnCount() && !match; ++c)
                match = table->item(r, c)->text().contains(text, Qt::CaseInsensitive);
            table->setRowHidden(r, !match);
            if (match && first < 0)
                first = r;
        }
        if (first >= 0)
            table->selectRow(first);
    });
    QObject::connect(table, &QTableWidget::cellDoubleClicked, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    if (dlg.exec() != QDialog::Accepted || table->currentRow() < 0 || table->isRowHidden(table->currentRow()))
        return QString();
    QStringList out;
    for (const QString &name : resultFields) {
        TField *f = rows->findField(name);
        out << (f ? rows->value(table->currentRow(), f->index()).toString() : QString());
    }
    return out.join(QLatin1Char(';'));
}

int GuiInteraction::execModal(QDialog *dialog)
{
    return dialog->exec();
}

QString GuiInteraction::askPassword(QWidget *parent, const QString &prompt)
{
    bool ok = false;
    const QString pw = QInputDialog::getText(parent, QApplication::applicationDisplayName(), prompt,
                                             QLineEdit::Password, QString(), &ok);
    return ok ? pw : QString();
}
