#pragma once

// What a condition form's run needs of its grid view. The grid window
// (TRPBaseGrid, grid/grid.h) lives in the layer above the forms; a condition
// form makes it from its RPBaseGridClass and reaches it through this
// interface alone, as it reaches the chart window through ChartView.

#include "core/reportfw_global.h"

#include <QObject>

class TRPBaseFmt;
class TRPBaseGrid;
class TRPBaseOpt;

class REPORTFW_EXPORT GridHost
{
public:
    virtual ~GridHost();

    // The grid window itself.
    virtual TRPBaseGrid *gridForm() = 0;
    // The grid's rows for a prepared format: its DoMyReport (which runs the
    // statement), then the title lines, cost rule and footer from the
    // condition form, which the grid keeps to ask for the whole of its
    // figures later. False when DoMyReport failed or was cancelled.
    virtual bool fillFor(TRPBaseFmt *format, TRPBaseOpt *conditions) = 0;
    // The last fillFor was stopped by the user.
    virtual bool fillCancelled() const = 0;
    // Shows the grid as a window of its own, deleted when it is closed.
    virtual void showWindow() = 0;
};

#define GridHost_iid "reportfw.GridHost"
Q_DECLARE_INTERFACE(GridHost, GridHost_iid)
