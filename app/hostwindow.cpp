#include "hostwindow.h"

#include "modules.h"

#include "session/session.h"
#include "data/database.h"
#include "data/dataset.h"
#include "forms/basefmt.h"
#include "forms/baseopt.h"
#include "forms/dialogs.h"
#include "report/preview.h"
#include "session/session.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

// A one-line label that shortens its text in the middle to the room it is
// given, rather than wrapping or pushing the window wider.
class ElidedLabel : public QLabel
{
public:
    ElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_text(text)
    {
        setToolTip(text);
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        QLabel::setText(text);
    }
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        return {fontMetrics().horizontalAdvance(m_text) + m.left() + m.right() + 2 * margin(),
                QLabel::sizeHint().height()};
    }
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("……")), QLabel::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        const QString shown = fontMetrics().elidedText(m_text, Qt::ElideMiddle, contentsRect().width() - 2 * margin());
        if (shown != text())
            QLabel::setText(shown);
    }

private:
    QString m_text;
};

} // namespace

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
    for (const QString &name : listModules(folder)) {
        // The report's caption beside its code: the module is asked for a form
        // once, which is put away at once (the module stays loaded).
        QString caption;
        ReportModule::Failure failure;
        if (auto module = ReportModule::load(name, folder, &failure)) {
            QWidget probe(this); // under the window, so the form finds the session
            if (QWidget *form = module->start(&probe, &failure))
                caption = form->windowTitle();
            m_modules.push_back(std::move(module));
        }
        auto *item = new QListWidgetItem(caption.isEmpty() ? name : tr("%1 — %2").arg(name, caption), m_list);
        item->setData(Qt::UserRole, name);
    }
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    auto openCurrent = [this] {
        if (QListWidgetItem *item = m_list->currentItem())
            openModule(item->data(Qt::UserRole).toString());
    };
    connect(open, &QPushButton::clicked, this, openCurrent);
    connect(m_list, &QListWidget::itemActivated, this, openCurrent);
    const CompanyDb *db = m_session->database();
    const UserRights &user = m_session->user();
    const QString who = user.userName().isEmpty() || user.userName() == user.userId()
                            ? user.userId()
                            : tr("%1 (%2)").arg(user.userId(), user.userName());
    // One line at any width: the user is named whole, and the database (a
    // path may be long) gives way, shortened in its middle, the whole of it
    // in the tool tip. A wrapped line broke Chinese names between any two
    // characters.
    auto *database = new ElidedLabel(tr("Company database: %1").arg(db ? db->target().display()
                                                                      : tr("none (name one with --db)")),
                                     this);
    database->setObjectName(QStringLiteral("statusDatabase"));
    auto *signedIn = new QLabel(tr("User: %1").arg(who), this);
    signedIn->setObjectName(QStringLiteral("statusUser"));
    signedIn->setTextInteractionFlags(Qt::TextSelectableByMouse);
    signedIn->setMinimumWidth(signedIn->sizeHint().width());
    statusBar()->addWidget(database, 1);
    statusBar()->addWidget(signedIn);
    resize(560, 360);
}

HostWindow::~HostWindow() = default;

bool HostWindow::openModule(const QString &name)
{
    if (QWidget *open = m_forms.value(name)) {
        open->showNormal();
        open->raise();
        open->activateWindow();
        return true;
    }
    OpenedModule opened = ::openModule(name, m_folder, this, *m_session);
    if (!opened.form)
        return false;
    QWidget *form = opened.form;
    m_modules.push_back(std::move(opened.module));
    if (auto *opt = qobject_cast<TRPBaseOpt *>(form)) {
        connect(opt, &TRPBaseOpt::reportReady, this, &HostWindow::showRows);
        if (!opt->Start()) {
            // Refused (it said why): not kept hidden, so a second try starts afresh.
            form->deleteLater();
            return false;
        }
    }
    m_forms.insert(name, form);
    form->show();
    form->raise();
    form->activateWindow();
    return true;
}

QStringList HostWindow::listedModules() const
{
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i)
        out << m_list->item(i)->data(Qt::UserRole).toString();
    return out;
}

QStringList HostWindow::listedTexts() const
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
    // Preview, print and export show the printed report, over the form that
    // asked for it (not over the host window, which a window manager would
    // raise above the form).
    auto *form = qobject_cast<TRPBaseOpt *>(sender());
    QWidget *owner = form ? static_cast<QWidget *>(form) : this;
    bool made = false;
    {
        ReportProgress progress(owner);
        made = format->preparePages(progress.making());
    }
    if (!made)
        return;
    if (output == TRPBaseOpt::Output::Print) {
        TQRPreview::printWithDialog(format->QuickRep1, owner);
    } else if (output == TRPBaseOpt::Output::Export) {
        TQRPreview::exportWithDialog(format->QuickRep1, owner);
    } else {
        TQRPreview preview(format->QuickRep1, owner);
        // From the preview the user may print or export only with those rights.
        if (form)
            preview.allowCommands(form->permits(TRPBaseOpt::Output::Print), form->permits(TRPBaseOpt::Output::Export));
        // Headings over no rows: said why, not left for the user to guess.
        if (form && format->urADODataSet1->recordCount() == 0)
            preview.setNote(form->noRowsText());
        Session::of(this)->interaction().execModal(&preview);
    }
}
