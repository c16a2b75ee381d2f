#pragma once

#include <QtCore/qglobal.h>

#if defined(REPORTFW_LIBRARY)
#  define REPORTFW_EXPORT Q_DECL_EXPORT
#else
#  define REPORTFW_EXPORT Q_DECL_IMPORT
#endif
