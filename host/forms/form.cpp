#include "forms/form.h"

#include "controls/control.h"
#include "core/messagecodes.h"
#include "core/utils.h"
#include "forms/dialogs.h"
#include "forms/layout.h"
#include "session/session.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHideEvent>

TForm::TForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    // A form opens on its owner's screen. Named at once, it also spares each
    // widget the form is built of a search for the screen it lies on, which
    // every widget makes for its font.
    setScreen(owner ? owner->screen() : QGuiApplication::primaryScreen());
    useFormFont(this);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() = default;

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Closed while it had the keyboard: the window it was opened from gets it
    // back, also where no window manager hands it back.
    QWidget *opener = parentWidget() ? parentWidget()->window() : nullptr;
    if (!event->spontaneous() && opener && opener->isVisible()
        && (QApplication::activeWindow() == this || !QApplication::activeWindow()))
        opener->activateWindow();
}

void TForm::applyLayout(const char *className)
{
    Layout::apply(this, QString::fromLatin1(className));
}

void TForm::setLeft(int v)
{
    m_designPos.setX(v);
    move(m_designPos);
}

void TForm::setTop(int v)
{
    m_designPos.setY(v);
    move(m_designPos);
}

Session *TForm::session() const
{
    if (Session *s = Session::of(this))
        return s;
    if (!m_privateSession) {
        // No host session above this form: work offline, and never block on a
        // dialog when there is no screen.
        auto *s = new Session(const_cast<TForm *>(this));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            s->setInteraction(std::make_unique<GuiInteraction>());
        m_privateSession = s;
    }
    return m_privateSession;
}

int TForm::QAVMsgDlg(const QString &code, const QStringList &args, int style, const QString &)
{
    QStringList a = args;
    // The period message tells the form a year-month takes under the host's
    // date settings, as the fields show it.
    if (a.isEmpty() && code == QLatin1String(MessageCode::PeriodInvalid)) {
        const HostSettings &s = session()->settings();
        const QString pattern = (s.dateFlag ? QStringLiteral("YYY") : QStringLiteral("YYYY")) + s.dateSeparator
                                + QStringLiteral("MM");
        a << QStringLiteral("%1 (%2)").arg(pattern, TransDateOut(QStringLiteral("202501"), s.dateFlag, s.dateSeparator));
    }
    return session()->message(this, code, a, style);
}
