/*
 * Adds the report, its band and its printed controls to the component registry, so that form
 * layouts can create them.
 */
#include "report/registry.h"

#include "controls/registry.h"
#include "report/report.h"

namespace ReportComponents {

void registerClasses()
{
    registerComponentClass<TQuickRep>();
    registerComponentClass<TQRBand>();
    registerComponentClass<TQRLabel>();
    registerComponentClass<TQRDBText>();
    registerComponentClass<TQRShape>();
    registerComponentClass<TQRSysData>();
    registerComponentClass<TQRMemo>();
}

} // namespace ReportComponents
