// TRPBaseGrid as its condition form runs it (forms/gridhost.h).

#include "grid/grid.h"

bool TRPBaseGrid::fillFor(TRPBaseFmt *format, const TRPBaseOpt *conditions)
{
    setFormat(format);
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
