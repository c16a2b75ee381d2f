#include "report/registry.h"

#include "report/report.h"

namespace {

template<class T>
QWidget *make(QWidget *parent)
{
    return new T(parent);
}

} // namespace

namespace ReportComponents {

const QList<Entry> &entries()
{
    static const QList<Entry> list = {
        {"TQuickRep", &make<TQuickRep>}, {"TQRBand", &make<TQRBand>},   {"TQRLabel", &make<TQRLabel>},
        {"TQRDBText", &make<TQRDBText>}, {"TQRShape", &make<TQRShape>}, {"TQRSysData", &make<TQRSysData>},
        {"TQRMemo", &make<TQRMemo>},
    };
    return list;
}

} // namespace ReportComponents
