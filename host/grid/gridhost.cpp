// TRPBaseGrid as its condition form runs it (forms/gridhost.h).

#include "grid/grid.h"

bool TRPBaseGrid::fillFor(TRPBaseFmt *format, TRPBaseOpt *conditions)
{
    setFormat(format);
    m_conditions = conditions;
    // DoMyReport writes the module's fields alone.
    if (m_share.any()) {
        QString unused;
        setShareColumns({}, &unused);
    }
    if (!DoMyReport())
        return false;
    finishFill(conditions);
    return true;
}

void TRPBaseGrid::showWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    show();
    raise();
    activateWindow();
}
