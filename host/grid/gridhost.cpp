// TRPBaseGrid as its condition form runs it (forms/gridhost.h).

#include "grid/grid.h"

#include "core/messagecodes.h"
#include "session/interaction.h"

bool TRPBaseGrid::fillFor(TRPBaseFmt *format, TRPBaseOpt *conditions)
{
    setFormat(format);
    m_conditions = conditions;
    // DoMyReport writes the module's fields alone.
    if (m_share.any() || !m_compare.isNull()) {
        QString unused;
        rebuild({}, PeriodComparison(), &unused);
    }
    if (!DoMyReport())
        return false;
    finishFill(conditions);
    // The comparison the form wants, its rows run beside the main ones. One
    // the run cannot have (no whole period) is said; the rows stand.
    m_compareUnavailable = false;
    if (conditions && conditions->comparison() != ComparePeriod::None) {
        QString error;
        if (!setComparison(conditions->comparison(), &error)) {
            if (m_compareUnavailable)
                QAVMsgDlg(MessageCode::NoComparison, {error}, Interaction::Warning, QString());
            else
                QAVMsgDlg(MessageCode::DatabaseError, {error}, Interaction::Error, QString());
        }
    }
    return true;
}

void TRPBaseGrid::showWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    show();
    raise();
    activateWindow();
}
