#pragma once

// The server's HTML: the frame of every page, its style and its one small
// script, the condition form as the desktop form offers it, and the tables
// of rows, in the reader's language. Every text that comes from the
// database or from a request is escaped here; nothing outside the server
// is referred to, and no script is written into a page.

#include "core/reportfw_global.h"
#include "server/httpfront.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <functional>
#include <utility>

namespace Pages {

// The pages' own words, Chinese or English.
struct Words
{
    bool english = false;
    QString operator()(const char *zh, const char *en) const { return QString::fromUtf8(english ? en : zh); }
    // "zh" or "en", as a session keeps it.
    QString name() const { return english ? QStringLiteral("en") : QStringLiteral("zh"); }
};

// The language a page speaks: the request's own choice (lang=zh|en), else
// the one the session keeps (the reader's choice), else the first of
// Chinese and English that the browser's Accept-Language names, else
// Chinese, as the desktop.
REPORTFW_EXPORT Words wordsFor(const HttpRequest &request, const QString &sessionLanguage);
// "zh" or "en" when the request chooses a language itself; "" otherwise.
REPORTFW_EXPORT QString askedLanguage(const HttpRequest &request);

REPORTFW_EXPORT QString escaped(const QString &text);

// Conditions as saved-condition keys and their texts, in the order given.
using Conditions = QList<std::pair<QString, QString>>;
// The query items a page takes for itself, never conditions of the form.
REPORTFW_EXPORT bool isPageKey(const QString &key);
REPORTFW_EXPORT Conditions givenConditions(const QUrlQuery &query);
// Conditions (and page items) as an encoded query, without the '?'.
REPORTFW_EXPORT QString queryOf(const Conditions &items);

REPORTFW_EXPORT HttpResponse page(const Words &w, const QString &title, const QString &body, int status = 200);
REPORTFW_EXPORT QByteArray style();
REPORTFW_EXPORT QByteArray script();

// The bar at the top of a signed-in page: the reports, the language (the
// same page in the other one) and signing out.
REPORTFW_EXPORT QString navigation(const Words &w, const QByteArray &csrf, const HttpRequest &request);
// Texts the run said, for the reader (an alert when they refused it).
REPORTFW_EXPORT QString said(const QStringList &texts, bool refused);

// The condition form: fields as the report's Conditions output gives
// them (key, value, caption, and items, maxLength, lookup where they
// apply), in the form's order; a period or a range given as two fields,
// the second captioned "~", on one line; a check box whose caption leaves
// a gap holds the count field that sits in it on the desktop.
struct REPORTFW_EXPORT ConditionForm
{
    QString module;
    QString caption;
    QJsonArray fields;
    QStringList said;
    bool refused = false;
};
REPORTFW_EXPORT QString conditionForm(const Words &w, const ConditionForm &form);

// A grid or the report's rows (GridJson or RowsJson): numbers right-aligned,
// shares coloured by their sign as the print colours them, the total line;
// with linesHref, a link to the lines behind each row that has them.
REPORTFW_EXPORT QString rowsTable(const Words &w, const QJsonObject &rows,
                                  const std::function<QString(const QString &key)> &linesHref = {});
// The title lines of a grid (company, report, conditions, user).
REPORTFW_EXPORT QString titleLines(const QJsonObject &rows);

} // namespace Pages
