#pragma once

#include <QCoreApplication>

// The words of the command-line help: written in English, in Chinese in
// translations/reporthost_zh_CN.ts, so the help speaks the user's language
// as the windows do.
class Help
{
    Q_DECLARE_TR_FUNCTIONS(Help)
};
