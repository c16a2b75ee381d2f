#include "hostwindow.h"

#include "modules.h"

#include "core/messages.h"
#include "session/session.h"
#include "data/database.h"
#include "data/dataset.h"
#include "forms/dialogs.h"
#include "forms/forms.h"
#include "report/preview.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

HostWindow::HostWindow(std::unique_ptr<Session> session, const QString &folder, QWidget *parent)
    : QMainWindow(parent), m_session(std::move(session)), m_folder(folder), m_list(new QListWidget(this))
{
    m_session->setParent(this);
    setWindowTitle(QStringLiteral("reporthost"));
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel(tr("Report modules in %1").arg(folder), central));
    layout->addWidget(m_list);
    auto *open = new QPushButton(tr("Open"), central);
    layout->addWidget(open);
    setCentralWidget(central);
    for (const QString &name : listModules(folder))
        m_list->addItem(name);
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    auto openCurrent = [this] {
        if (QListWidgetItem *item = m_list->currentItem())
            openModule(item->text());
    };
    connect(open, &QPushButton::clicked, this, openCurrent);
    connect(m_list, &QListWidget::itemActivated, this, openCurrent);
    const CompanyDb *db = m_session->database();
    statusBar()->showMessage(tr("Company database: %1 — user: %2")
                                 .arg(db ? db->target().display() : tr("none"), m_session->user().userId()));
    resize(420, 320);
}

HostWindow::~HostWindow() = default;

bool HostWindow::openModule(const QString &name)
{
    OpenedModule opened = ::openModule(name, m_folder, this, *m_session);
    if (!opened.form)
        return false;
    QWidget *form = opened.form;
    m_modules.push_back(std::move(opened.module));
    if (auto *opt = qobject_cast<TRPBaseOpt *>(form)) {
        connect(opt, &TRPBaseOpt::reportReady, this, &HostWindow::showRows);
        if (!opt->Start())
            return false;
    }
    form->show();
    return true;
}

QStringList HostWindow::listedModules() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->text();
    return out;
}

void HostWindow::showRows(TRPBaseFmt *format, TRPBaseOpt::Output output)
{
    // The grid command opens the report's grid window by itself.
    if (output == TRPBaseOpt::Output::Grid)
        return;
    // Preview, print and export show the printed report.
    bool made = false;
    {
        ReportProgress progress(this);
        made = format->preparePages(progress.making());
    }
    if (!made)
        return;
    if (output == TRPBaseOpt::Output::Print) {
        TQRPreview::printWithDialog(format->QuickRep1, this);
    } else if (output == TRPBaseOpt::Output::Export) {
        TQRPreview::exportWithDialog(format->QuickRep1, this);
    } else {
        TQRPreview preview(format->QuickRep1, this);
        Session::of(this)->interaction().execModal(&preview);
    }
}
