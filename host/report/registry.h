#pragma once

// The report's controls as layouts create them: one list, handed to the
// layout loader's component registry.

#include "core/reportfw_global.h"

#include <QList>

class QWidget;

namespace ReportComponents {

struct Entry
{
    const char *className;
    QWidget *(*create)(QWidget *parent);
};

REPORTFW_EXPORT const QList<Entry> &entries();

} // namespace ReportComponents
