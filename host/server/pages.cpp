/*
 * Builds the HTML of the report pages as strings, and reads from a request the language and the
 * report conditions it carries. wordsFor() picks the language; conditionForm(), titleLines(),
 * rowsTable(), navigation() and said() make fragments in it, and page() wraps the joined fragments
 * into a response. The form sends its fields in the URL's query, where givenConditions() separates
 * them from the page's own options and queryOf() can write them out again. The functions keep
 * nothing between calls. Text is escaped where it enters a fragment, so a finished fragment must
 * not be escaped again.
 */
#include "server/pages.h"

#include <QJsonValue>
#include <QUrl>

#include <algorithm>

namespace Pages {

namespace {

// Query names that steer the page and are not report conditions. A form field whose key equalled
// one of them would be dropped by givenConditions(), so a new option needs a name no field uses.
const char *const PageKeys[] = {"lang", "output", "lines", "compare", "columns", "pareto", "control", "q", "format"};

// Fits a 1366x768 screen and a phone's width: the page scrolls down, a
// wide table scrolls across inside its box with its first column kept in
// sight, and nothing else is wider than the screen.
const char *const Style =
    "*{box-sizing:border-box}"
    "html{-webkit-text-size-adjust:100%}"
    "body{font-family:system-ui,sans-serif;font-size:15px;line-height:1.4;margin:0 auto;max-width:1340px;"
    "padding:8px 12px;color:#222;background:#fff}"
    "h1{font-size:1.3em;margin:.4em 0}h2{font-size:1.1em;margin:.6em 0 .3em}"
    "nav{display:flex;flex-wrap:wrap;gap:.3em 1em;align-items:center;border-bottom:1px solid #ddd;padding-bottom:6px}"
    "nav form{margin:0 0 0 auto}"
    "a{color:#0645ad}"
    "button{font:inherit;padding:4px 14px;cursor:pointer}"
    "input,select{font:inherit;padding:3px 4px;max-width:100%}"
    "input[type=checkbox],input[type=radio]{width:auto;margin:0 .3em 0 0}"
    "form.conditions .field{display:flex;flex-wrap:wrap;align-items:center;gap:4px 8px;margin:8px 0}"
    "form.conditions .field>label:first-child,form.conditions legend{min-width:6em;font-weight:600}"
    "form.conditions input[type=text]{width:9em}"
    "form.conditions input.count[type=text]{width:4em;margin:0 .3em}"
    ".pick{display:inline-flex;gap:4px;white-space:nowrap}"
    "fieldset{border:1px solid #ccc;margin:8px 0;padding:4px 8px}"
    "fieldset label{margin-right:1.2em;white-space:nowrap}"
    ".actions{margin:12px 0}"
    ".options{display:flex;flex-wrap:wrap;gap:6px 16px;align-items:center;margin:8px 0;padding:6px 8px;background:#f4f4f4}"
    ".options label{white-space:nowrap}"
    ".downloads a{display:inline-block;margin:2px 8px 2px 0}"
    ".title div{margin:1px 0}.title div:first-child{font-weight:600}"
    "[role=alert]{color:#a00;font-weight:600}[role=status]{color:#444}"
    ".wrap{overflow-x:auto;max-width:100%;border:1px solid #ccc}"
    "table{border-collapse:collapse;font-size:14px;min-width:100%}"
    "th,td{border:1px solid #ccc;padding:3px 8px;white-space:nowrap}"
    "th{background:#eef;position:sticky;top:0}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}"
    "tfoot td{font-weight:600;background:#f7f7f7}"
    "tr>:first-child{position:sticky;left:0;background:#fff}th:first-child,tfoot td:first-child{background:#eef}"
    ".neg{color:#c00}.pos{color:#060}"
    "ul.lookup{list-style:none;padding:0}ul.lookup li{margin:2px 0}"
    "ul.lookup a{display:inline-block;padding:4px 10px 4px 0;min-width:4em}"
    "@media(max-width:600px){body{padding:6px;font-size:14px}table{font-size:13px}th,td{padding:2px 5px}"
    "form.conditions .field>label:first-child,form.conditions legend{min-width:0;width:100%}"
    "form.conditions input[type=text]{width:7.5em}nav form{margin-left:0}}";

// The one script: the salesperson look-up as one types, and a count that
// is taken only while its box is ticked. Every page works without it.
const char *const Script = R"js((function () {
  'use strict';
  var timers = {};
  document.querySelectorAll('input[data-lookup]').forEach(function (input) {
    input.addEventListener('input', function () {
      clearTimeout(timers[input.name]);
      timers[input.name] = setTimeout(function () {
        var url = input.getAttribute('data-lookup') + '&q=' + encodeURIComponent(input.value);
        fetch(url, {credentials: 'same-origin', headers: {'Accept': 'application/json'}})
          .then(function (r) { return r.ok ? r.json() : null; })
          .then(function (rows) {
            var list = document.getElementById(input.getAttribute('list'));
            if (!rows || !list) return;
            while (list.firstChild) list.removeChild(list.firstChild);
            rows.forEach(function (row) {
              var option = document.createElement('option');
              option.value = row.code;
              option.textContent = row.name;
              list.appendChild(option);
            });
          })
          .catch(function () {});
      }, 200);
    });
  });
  document.querySelectorAll('input[type=checkbox][data-enables]').forEach(function (box) {
    var other = document.getElementById(box.getAttribute('data-enables'));
    var sync = function () { if (other) other.disabled = !box.checked; };
    box.addEventListener('change', sync);
    sync();
  });
})();
)js";

// Escapes &, <, > and the double quote but not the single quote, so attribute values built with it
// have to stand in double quotes.
QString attr(const QString &text)
{
    return text.toHtmlEscaped();
}

// Fifteen digits keep larger numbers out of exponent form: 1234567 stays "1234567", where the
// default six digits would give "1.23457e+06". A null, an array or an object gives an empty text.
// The words for a bool are the ones the form's checkbox sends.
QString valueText(const QJsonValue &v)
{
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return v.toString();
}

bool blank(const QString &caption)
{
    return caption.trimmed().isEmpty();
}

} // namespace

// The match is exact: "EN" or "en-US" counts as not asked, and wordsFor() goes on to the session's
// language.
QString askedLanguage(const HttpRequest &request)
{
    const QString asked = request.query.queryItemValue(QStringLiteral("lang"));
    return asked == QLatin1String("en") || asked == QLatin1String("zh") ? asked : QString();
}

// Asks the query first, then the session, then the browser, and falls back to Chinese. For "fr,
// en;q=0.8, zh;q=0.9" the weights are 1, 0.8 and 0.9, so the order becomes fr, zh, en; fr is
// passed over and zh decides.
Words wordsFor(const HttpRequest &request, const QString &sessionLanguage)
{
    if (const QString asked = askedLanguage(request); !asked.isEmpty())
        return {asked == QLatin1String("en")};
    if (sessionLanguage == QLatin1String("en") || sessionLanguage == QLatin1String("zh"))
        return {sessionLanguage == QLatin1String("en")};
    // The browser's languages in its order of preference; the first that
    // is Chinese or English decides.
    struct Tag
    {
        QByteArray name;
        double q;
    };
    QList<Tag> tags;
    // Lower-cased once here, so the comparisons below need not care about case. A missing header
    // gives one empty tag, which matches neither language.
    for (const QByteArray &part : request.header("Accept-Language").toLower().split(',')) {
        const QList<QByteArray> bits = part.trimmed().split(';');
        // A tag without a weight counts as 1, the highest. The loop starts at 1 because the first
        // bit is the language's name.
        double q = 1;
        for (qsizetype i = 1; i < bits.size(); ++i)
            if (bits.at(i).trimmed().startsWith("q="))
                q = bits.at(i).trimmed().mid(2).toDouble();
        // A weight is 0..1; one that is no number at all ("nan") would
        // leave the order below undefined, so it counts as "not wanted".
        tags.append({bits.value(0).trimmed(), q >= 0 ? std::min(q, 1.0) : 0.0});
    }
    // Stable, so tags of equal weight keep the order in which the browser sent them.
    std::stable_sort(tags.begin(), tags.end(), [](const Tag &a, const Tag &b) { return a.q > b.q; });
    for (const Tag &t : tags) {
        // A weight of 0 means the language is not wanted, so "en;q=0" does not choose English.
        if (t.q <= 0)
            continue;
        // The region is cut off: "en-us" and "en-gb" both become "en".
        const QByteArray primary = t.name.split('-').value(0);
        if (primary == "en")
            return {true};
        if (primary == "zh")
            return {false};
    }
    return {false};
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

// Compares the whole name, with case.
bool isPageKey(const QString &key)
{
    for (const char *k : PageKeys)
        if (key == QLatin1String(k))
            return true;
    return false;
}

// Order and repeated names are kept. A ticked checkbox of conditionForm() arrives as two items
// with the same key, "false" and then "true", and both are in the result in that order.
Conditions givenConditions(const QUrlQuery &query)
{
    Conditions conditions;
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded))
        if (!isPageKey(key))
            conditions.append({key, value});
    return conditions;
}

// Names and values are percent-encoded one by one, so a separator inside a value does not split
// it: the pair a, "x&y" becomes "a=x%26y". An empty list gives an empty text.
QString queryOf(const Conditions &items)
{
    QStringList parts;
    for (const auto &[key, value] : items)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return parts.join(u'&');
}

// title is escaped here, but body goes in as it is and must be finished HTML. The three texts are
// filled in by one arg() call because chained calls would also replace a "%1" that happens to
// stand in the title or the body.
HttpResponse page(const Words &w, const QString &title, const QString &body, int status)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = (QStringLiteral("<!DOCTYPE html><html lang=\"%1\"><head><meta charset=\"utf-8\">"
                             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                             "<title>%2</title><link rel=\"stylesheet\" href=\"/style.css\">"
                             "<script src=\"/app.js\" defer></script></head><body>%3</body></html>")
                  .arg(w.english ? QStringLiteral("en") : QStringLiteral("zh-CN"), escaped(title), body))
                 .toUtf8();
    return r;
}

// page() links to this as /style.css, so the route and the link have to change together.
QByteArray style()
{
    return Style;
}

// Linked by page() as /app.js with defer, so it runs once the document is parsed and finds the
// inputs it looks for.
QByteArray script()
{
    return Script;
}

// Sign-out is a form and not a link because it changes state: it goes as a POST and carries the
// session's CSRF token in a hidden field.
QString navigation(const Words &w, const QByteArray &csrf, const HttpRequest &request)
{
    // The same page in the other language: its query as it was, the
    // language replaced.
    Conditions items;
    // The page's own options are kept here, unlike in givenConditions(), so the other language
    // shows the same view. The old lang is left out before the new one is added: "a=1&lang=en"
    // becomes "a=1&lang=zh".
    for (const auto &[key, value] : request.query.queryItems(QUrl::FullyDecoded))
        if (key != QLatin1String("lang"))
            items.append({key, value});
    items.append({QStringLiteral("lang"), w.english ? QStringLiteral("zh") : QStringLiteral("en")});
    const QString other = request.path + u'?' + queryOf(items);
    return QStringLiteral("<nav><a href=\"/reports\">%1</a><a href=\"%2\" lang=\"%3\">%4</a>"
                          "<form method=\"post\" action=\"/signout\">"
                          "<input type=\"hidden\" name=\"csrf\" value=\"%5\"><button>%6</button></form></nav>")
        .arg(w("报表", "Reports"), attr(other), w.english ? QStringLiteral("zh-CN") : QStringLiteral("en"),
             w.english ? QStringLiteral("中文") : QStringLiteral("English"), QString::fromLatin1(csrf),
             w("登出", "Sign out"));
}

// The role marks the paragraph for screen readers and also picks its colour in the style sheet. No
// texts give an empty string, so callers can insert the result without a check.
QString said(const QStringList &texts, bool refused)
{
    QString out;
    for (const QString &t : texts)
        out += QStringLiteral("<p role=\"%1\">%2</p>").arg(refused ? QStringLiteral("alert") : QStringLiteral("status"), escaped(t));
    return out;
}

// Walks the fields in order and draws each by its kind: a bool value as a checkbox, one with items
// as radio buttons, the rest as text inputs. A checkbox can take in a later text field and a text
// field the one after it, so the order of the fields shapes the form.
QString conditionForm(const Words &w, const ConditionForm &form)
{
    const QJsonArray &fields = form.fields;
    // Marks the fields already drawn, so that one taken in by an earlier field is not drawn a
    // second time, which would send its key twice.
    QList<bool> placed(fields.size(), false);
    const auto at = [&](qsizetype i) { return fields.at(i).toObject(); };
    const auto captionOf = [&](qsizetype i) { return at(i).value(QStringLiteral("caption")).toString(); };
    // Must agree with the order of tests in the loop below, since a field that passes is handed to
    // textInput().
    const auto isText = [&](qsizetype i) {
        const QJsonObject f = at(i);
        return !f.value(QStringLiteral("value")).isBool() && !f.contains(QStringLiteral("items"));
    };
    // Ids come from the position, which is unique in the form; the label, the datalist and
    // data-enables all refer to a field by it.
    const auto idOf = [](qsizetype i) { return QStringLiteral("f%1").arg(i); };
    // cls also asks for a numeric keyboard. label names an input that has no label element of its
    // own, for screen readers.
    const auto textInput = [&](qsizetype i, const QString &cls, const QString &label) {
        const QJsonObject f = at(i);
        const QString key = f.value(QStringLiteral("key")).toString();
        QString extra;
        // A missing maxLength reads as 0 and sets no limit.
        if (const int most = f.value(QStringLiteral("maxLength")).toInt(); most > 0)
            extra += QStringLiteral(" maxlength=\"%1\"").arg(most);
        if (!cls.isEmpty())
            extra += QStringLiteral(" class=\"%1\" inputmode=\"numeric\"").arg(cls);
        if (!label.isEmpty())
            extra += QStringLiteral(" aria-label=\"%1\"").arg(attr(label));
        QString text = valueText(f.value(QStringLiteral("value")));
        // The part of the mask before the first semicolon is its pattern: "9999-99;1" gives
        // "9999-99" and the hint "____-__". A value of "    -  " has no letter or digit and is
        // shown as empty, while "2024-05" stays.
        if (const QString mask = f.value(QStringLiteral("mask")).toString().section(u';', 0, 0); !mask.isEmpty()) {
            // A masked field shows its mask's literals alone when empty: the
            // page shows it empty, the mask as its hint.
            QString hint = mask;
            hint.replace(u'9', u'_').replace(u'0', u'_');
            extra += QStringLiteral(" placeholder=\"%1\"").arg(attr(hint));
            if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
                text.clear();
        }
        QString after;
        if (f.value(QStringLiteral("lookup")).toBool()) {
            // The look-up is asked by the part of the key before its first dot, so "a.b" asks for
            // "a".
            const QString control = key.section(u'.', 0, 0);
            const QString list = QStringLiteral("dl-") + idOf(i);
            // Percent-encoded for the URL first, then escaped for the attribute. The script reads
            // it back with a plain & and appends "&q=" and the typed text, so the address has to
            // have a query already.
            extra += QStringLiteral(" list=\"%1\" data-lookup=\"/reports/%2/lookup?format=json&amp;control=%3\"")
                         .arg(list, attr(QString::fromLatin1(QUrl::toPercentEncoding(form.module))),
                              attr(QString::fromLatin1(QUrl::toPercentEncoding(control))));
            // The button does the look-up without the script: it sends the whole form to the
            // look-up page, with control saying which field is meant. The browser adds a button's
            // name only when that button was pressed. The empty datalist is what the script fills.
            after = QStringLiteral("<datalist id=\"%1\"></datalist>"
                                   "<button type=\"submit\" name=\"control\" value=\"%2\" formaction=\"/reports/%3/lookup\" "
                                   "formnovalidate title=\"%4\">%4</button>")
                        .arg(list, attr(control), attr(form.module), w("查找…", "Look up…"));
        }
        // One arg() call fills in all four, so a "%1" typed by the user stays as it was typed.
        const QString input = QStringLiteral("<input type=\"text\" id=\"%1\" name=\"%2\" value=\"%3\" autocomplete=\"off\"%4>")
                                  .arg(idOf(i), attr(key), attr(text), extra);
        // A field and its look-up stay together on a narrow screen.
        return after.isEmpty() ? input : QStringLiteral("<span class=\"pick\">%1%2</span>").arg(input, after);
    };

    QString body;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (placed.at(i))
            continue;
        placed[i] = true;
        const QJsonObject f = at(i);
        const QString key = f.value(QStringLiteral("key")).toString();
        const QJsonValue value = f.value(QStringLiteral("value"));
        const QString caption = captionOf(i).trimmed();
        if (value.isBool()) {
            // A caption with a gap ("only the top ___ salespeople") holds the
            // blank-captioned text field that sits in that gap on the desktop.
            const QString full = captionOf(i);
            // Searched in the caption as it came, since three spaces mark the gap. It must come
            // after some text: spaces at the very start give 0 and do not count.
            const qsizetype gap = full.indexOf(QStringLiteral("   "));
            qsizetype inner = -1;
            if (gap > 0)
                for (qsizetype j = 0; j < fields.size(); ++j)
                    if (!placed.at(j) && isText(j) && blank(captionOf(j))) {
                        // The first free one is taken. The fields before this checkbox are already
                        // placed, so it is one that follows, and a second caption with a gap gets
                        // the next.
                        inner = j;
                        break;
                    }
            QString label;
            if (inner >= 0) {
                placed[inner] = true;
                // For "Top    sellers" the gap is at 3: "Top" goes before the input, "sellers"
                // after it, and the input is named "Top sellers". The trims remove the rest of the
                // gap.
                const QString before = full.left(gap).trimmed();
                const QString afterGap = full.mid(gap).trimmed();
                label = escaped(before) + textInput(inner, QStringLiteral("count"), before + u' ' + afterGap)
                        + escaped(afterGap);
            } else {
                label = escaped(caption.isEmpty() ? key : caption);
            }
            // A browser sends nothing for an unticked box, so the hidden input ahead of it sends
            // "false" under the same name. data-enables lets the script disable the inner field
            // while the box is unticked, and a disabled field is not sent.
            body += QStringLiteral("<div class=\"field\"><label><input type=\"hidden\" name=\"%1\" value=\"false\">"
                                   "<input type=\"checkbox\" id=\"%2\" name=\"%1\" value=\"true\"%3%4>%5</label></div>")
                        .arg(attr(key), idOf(i), value.toBool() ? QStringLiteral(" checked") : QString(),
                             inner >= 0 ? QStringLiteral(" data-enables=\"%1\"").arg(idOf(inner)) : QString(), label);
            continue;
        }
        if (f.contains(QStringLiteral("items"))) {
            const QStringList items = f.value(QStringLiteral("items")).toVariant().toStringList();
            // The value is the index of the chosen item. One that is not a whole number becomes
            // -1, which matches no button, so none is ticked.
            const int chosen = value.toInt(-1);
            if (items.size() <= 1) {
                // Nothing to choose from: the value goes back as it came.
                body += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">").arg(attr(key), attr(valueText(value)));
                continue;
            }
            QString choices;
            for (qsizetype k = 0; k < items.size(); ++k)
                choices += QStringLiteral("<label><input type=\"radio\" name=\"%1\" value=\"%2\"%3>%4</label>")
                               .arg(attr(key)).arg(k)
                               .arg(k == chosen ? QStringLiteral(" checked") : QString(), escaped(items.at(k)));
            body += QStringLiteral("<fieldset><legend>%1</legend>%2</fieldset>").arg(escaped(caption.isEmpty() ? key : caption), choices);
            continue;
        }
        // A range: the next field, captioned "~", on the same line.
        QString pair;
        // Just the very next field is looked at. With "Date" followed by "~" both inputs share one
        // line, and the second is named "Date ~" because the visible label belongs to the first.
        if (i + 1 < fields.size() && !placed.at(i + 1) && isText(i + 1) && captionOf(i + 1).trimmed() == QLatin1String("~")) {
            placed[i + 1] = true;
            pair = QStringLiteral(" ~ ") + textInput(i + 1, QString(), caption + QStringLiteral(" ~"));
        }
        if (blank(caption) && pair.isEmpty()) {
            // A field the desktop shows without a caption of its own (a
            // note's code on another tab): named by its key.
            body += QStringLiteral("<div class=\"field\"><label for=\"%1\">%2</label>%3</div>")
                        .arg(idOf(i), escaped(key.section(u'.', 0, 0)), textInput(i, QString(), QString()));
            continue;
        }
        body += QStringLiteral("<div class=\"field\"><label for=\"%1\">%2</label>%3%4</div>")
                    .arg(idOf(i), escaped(caption), textInput(i, QString(), QString()), pair);
    }
    // Sent with GET, so the result's address holds the conditions and the same page can be
    // reloaded or shown in the other language. body and the result of said() are finished HTML and
    // go in as they are.
    return QStringLiteral("<h1>%1</h1>%2<form class=\"conditions\" method=\"get\" action=\"/reports/%3/result\">%4"
                          "<div class=\"actions\"><button type=\"submit\">%5</button></div></form>")
        .arg(escaped(form.caption), said(form.said, form.refused), attr(form.module), body, w("查询", "Run"));
}

// Without title lines there is no empty box around nothing. The style sheet makes the first line
// bold.
QString titleLines(const QJsonObject &rows)
{
    QString title;
    for (const QJsonValue &line : rows.value(QStringLiteral("title")).toArray())
        title += QStringLiteral("<div>%1</div>").arg(escaped(line.toString()));
    return title.isEmpty() ? QString() : QStringLiteral("<div class=\"title\">%1</div>").arg(title);
}

// The arrays in o run side by side: rows holds the texts to show, values the raw values behind
// them and lines a key per row, all by the same row index, while columns describes the cells.
// QJsonArray::at() past the end gives an undefined value, so a shorter array leads to empty or
// uncoloured cells.
QString rowsTable(const Words &w, const QJsonObject &o, const std::function<QString(const QString &)> &linesHref)
{
    const QJsonArray columns = o.value(QStringLiteral("columns")).toArray();
    const QJsonArray keys = o.value(QStringLiteral("lines")).toArray();
    // The extra column needs both a way to build links and keys to build them from; an empty
    // function turns it off.
    const bool lines = linesHref && !keys.isEmpty();
    QString table = QStringLiteral("<div class=\"wrap\"><table id=\"rows\"><thead><tr>");
    for (const QJsonValue &c : columns)
        table += QStringLiteral("<th%1>%2</th>")
                     .arg(c.toObject().value(QStringLiteral("number")).toBool() ? QStringLiteral(" class=\"n\"") : QString(),
                          escaped(c.toObject().value(QStringLiteral("header")).toString()));
    if (lines)
        table += QStringLiteral("<th>%1</th>").arg(w("明细", "Lines"));
    table += QStringLiteral("</tr></thead><tbody>");
    const QJsonArray rows = o.value(QStringLiteral("rows")).toArray();
    const QJsonArray values = o.value(QStringLiteral("values")).toArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        table += QStringLiteral("<tr>");
        const QJsonArray line = rows.at(r).toArray();
        for (qsizetype c = 0; c < line.size(); ++c) {
            const QJsonObject column = columns.at(c).toObject();
            QString cls;
            if (column.value(QStringLiteral("number")).toBool())
                cls = QStringLiteral("n");
            // Shares coloured by their sign, as the print does.
            const QJsonValue value = values.at(r).toArray().at(c);
            // The sign comes from the raw value, as the shown text may be formatted. In a number
            // column -0.5 gives "n neg"; in another column the leading space is trimmed below and
            // "neg" is left. Zero gets no colour.
            if (column.value(QStringLiteral("percent")).toBool() && value.isDouble() && value.toDouble() != 0)
                cls += value.toDouble() < 0 ? QStringLiteral(" neg") : QStringLiteral(" pos");
            table += cls.isEmpty() ? QStringLiteral("<td>%1</td>").arg(escaped(line.at(c).toString()))
                                   : QStringLiteral("<td class=\"%1\">%2</td>").arg(cls.trimmed(), escaped(line.at(c).toString()));
        }
        if (lines) {
            // A row without a key still gets an empty cell, so its cells stay in line with the
            // header.
            const QString key = keys.at(r).toString();
            // linesHref has to return a plain URL; it is escaped for the attribute here.
            table += key.isEmpty() ? QStringLiteral("<td></td>")
                                   : QStringLiteral("<td><a class=\"lines\" href=\"%1\">%2</a></td>")
                                         .arg(attr(linesHref(key)), w("明细", "Lines"));
        }
        table += QStringLiteral("</tr>");
    }
    table += QStringLiteral("</tbody>");
    const QJsonArray total = o.value(QStringLiteral("total")).toArray();
    if (!total.isEmpty()) {
        table += QStringLiteral("<tfoot><tr>");
        // Runs over the columns and not over the totals, so the foot is as wide as the head even
        // when total is shorter.
        for (qsizetype c = 0; c < columns.size(); ++c)
            table += QStringLiteral("<td%1>%2</td>")
                         .arg(columns.at(c).toObject().value(QStringLiteral("number")).toBool() ? QStringLiteral(" class=\"n\"")
                                                                                               : QString(),
                              escaped(total.at(c).toString()));
        // Fills the foot under the column of links.
        if (lines)
            table += QStringLiteral("<td></td>");
        table += QStringLiteral("</tr></tfoot>");
    }
    return table + QStringLiteral("</table></div>");
}

} // namespace Pages
