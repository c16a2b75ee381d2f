#include "grid/gridexport.h"

#include "controls/controls.h"
#include "core/utils.h"
#include "core/wholefile.h"
#include "data/csvwriter.h"
#include "data/datacolumn.h"
#include "data/dataset.h"
#include "grid/grid.h"
#include "report/report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <locale.h>
#include <type_traits>

namespace {

// libxlsxwriter, with the zip and crypto libraries it needs, is loaded at the
// first export rather than with the framework: few runs write a workbook, and
// loading it took a good share of every batch run's start-up.
struct XlsxWriterApi
{
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::format_set_bold) format_set_bold = nullptr;
    decltype(&::format_set_num_format) format_set_num_format = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::worksheet_write_number) worksheet_write_number = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    QString error; // why the library is not there
};

const XlsxWriterApi &xlsxWriter()
{
    static const XlsxWriterApi api = [] {
        XlsxWriterApi a;
        QLibrary lib(QStringLiteral("xlsxwriter"), QStringLiteral(LXW_SOVERSION));
        if (!lib.load()) {
            a.error = lib.errorString();
            return a;
        }
        auto take = [&](auto &fn, const char *name) {
            fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lib.resolve(name));
            if (!fn && a.error.isEmpty())
                a.error = QStringLiteral("%1 has no %2").arg(lib.fileName(), QString::fromLatin1(name));
        };
        take(a.workbook_new_opt, "workbook_new_opt");
        take(a.workbook_add_worksheet, "workbook_add_worksheet");
        take(a.workbook_add_format, "workbook_add_format");
        take(a.format_set_bold, "format_set_bold");
        take(a.format_set_num_format, "format_set_num_format");
        take(a.worksheet_set_column, "worksheet_set_column");
        take(a.worksheet_write_string, "worksheet_write_string");
        take(a.worksheet_write_number, "worksheet_write_number");
        take(a.workbook_close, "workbook_close");
        take(a.lxw_strerror, "lxw_strerror");
        return a;
    }();
    return api;
}

// Characters no XML holds that the library does not escape: it stops at a
// NUL and passes U+FFFE and U+FFFF. They are escaped here.
bool unwritable(QChar c)
{
    return c == QChar(0) || c == QChar(0xFFFE) || c == QChar(0xFFFF);
}

// Whether the text at i would read as an escape once written: "_x", four
// hex digits and a '_', or a character whose own escape supplies the '_'
// (the library's control characters, all but tab and line feed, or ours).
bool escapeAt(const QString &text, qsizetype i)
{
    if (i + 6 >= text.size() || text.at(i) != u'_' || text.at(i + 1) != u'x')
        return false;
    const QChar close = text.at(i + 6);
    if (close != u'_' && !unwritable(close) && !(close.unicode() < 0x20 && close != u'\t' && close != u'\n'))
        return false;
    for (qsizetype k = i + 2; k < i + 6; ++k)
        if (!isxdigit(text.at(k).toLatin1()))
            return false;
    return true;
}

// The most characters a cell holds (the library refuses a longer text and
// with it the whole workbook).
constexpr qsizetype CellChars = 32767;

// A cell's text for the library, with the format's _xHHHH_ escapes for
// what it cannot write, and for a text that already reads as an escape (the
// library leaves it alone, and a spreadsheet would decode it). A text longer
// than a cell holds, escapes counted as written, is cut to end in "…" there,
// with *cut set.
QByteArray xlsxText(const QString &text, bool *cut)
{
    const bool plain = std::none_of(text.begin(), text.end(), [](QChar c) { return c == u'_' || unwritable(c); });
    if (plain && text.size() <= CellChars)
        return text.toUtf8();
    // Characters as the library counts them: a surrogate pair is one, an
    // escape its seven.
    const auto length = [&text](qsizetype i) -> qsizetype {
        return unwritable(text.at(i)) || escapeAt(text, i) ? 7 : text.at(i).isLowSurrogate() ? 0 : 1;
    };
    qsizetype total = 0;
    for (qsizetype i = 0; i < text.size(); ++i)
        total += length(i);
    const qsizetype room = total > CellChars ? CellChars - 1 : total;   // the cut ends in one more
    QString out;
    out.reserve(std::min(text.size(), CellChars) + 16);
    qsizetype chars = 0;
    qsizetype i = 0;
    for (; i < text.size(); ++i) {
        const qsizetype n = length(i);
        // A pair is kept whole: its low half adds nothing.
        if (chars + n > room)
            break;
        chars += n;
        const QChar c = text.at(i);
        if (n == 7)
            out += QStringLiteral("_x") + QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0') + u'_';
        else
            out += c;
    }
    if (i < text.size()) {
        out += QChar(0x2026);
        *cut = true;
    }
    return out.toUtf8();
}

// What a spreadsheet holds as a number: finite, and no larger than its
// largest, 9.99999999999999E+307 (the library's 16 digits of a double near
// the largest double read back as no number at all).
bool sheetNumber(double v)
{
    return std::isfinite(v) && std::abs(v) <= 9.99999999999999e307;
}

// The library formats its numbers (cells, column widths, margins) with the
// C library's printf, which follows LC_NUMERIC, and Qt sets that from the
// user's environment: a decimal comma makes a broken workbook. The C
// numeric locale holds for this thread while a workbook is made.
class CNumbers
{
public:
    CNumbers()
    {
        const locale_t current = duplocale(LC_GLOBAL_LOCALE);
        m_c = current ? newlocale(LC_NUMERIC_MASK, "C", current) : nullptr;
        if (!m_c && current)
            freelocale(current);
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CNumbers()
    {
        if (m_c) {
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CNumbers(const CNumbers &) = delete;
    CNumbers &operator=(const CNumbers &) = delete;

private:
    locale_t m_c = nullptr;
    locale_t m_previous = nullptr;
};

QByteArray numberFormat(int decimals, bool percent)
{
    QByteArray f = percent ? "0" : "#,##0";
    if (decimals > 0)
        f += '.' + QByteArray(decimals, '0');
    return percent ? f + '%' : f;
}

// The decimals a number column shows (a Float's as stored: -1), and those of
// its total, which the footer shows at two when the column does not say.
int totalDecimals(const GridSheet::Column &col)
{
    return col.decimals < 0 ? 2 : col.decimals;
}

bool integral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return true;
    default: return false;
    }
}

// A number column's cell for a file that other programs read: the value at
// the decimals the screen shows, without group separators ("22782518.06");
// a masked figure, a NULL or a value that is no number as the screen shows it.
QString plainCell(const GridSheet::Column &col, int decimals, const QVariant &value, const QString &shown)
{
    if (!col.number || col.masked || !value.isValid())
        return shown;
    if (integral(value))
        return QString::number(value.toLongLong());
    const double v = value.toDouble();
    if (!std::isfinite(v))
        return shown;
    return decimals < 0 ? DataColumn::floatText(v) : plainNumberText(v, decimals);
}

// A cell's value as a workbook holds it: rounded to the decimals shown, so no
// binary noise of the sums comes along (22782518.06, not 22782518.05999993);
// a share in percent as its fraction, at the places the percent format shows.
double sheetValue(const GridSheet::Column &col, int decimals, double v)
{
    if (!col.number)
        return v;
    if (col.percent)
        return FourOutFiveIn(v / 100, (decimals < 0 ? 2 : decimals) + 2);
    return decimals < 0 ? v : FourOutFiveIn(v, decimals);
}

// A sheet's name as a spreadsheet takes it: at most 31 characters (a pair
// of surrogates kept whole), none of []:*?/\ or a control character, no
// apostrophe at either end, not the reserved "History". Empty: the
// library's own name.
QByteArray sheetName(const QString &title)
{
    QString name;
    for (const QChar c : title)
        name += QStringView(u"[]:*?/\\").contains(c) || c.unicode() < 0x20 || unwritable(c) ? QChar(u'_') : c;
    name = name.trimmed();
    if (name.size() > 31)
        name.truncate(name.at(30).isHighSurrogate() ? 30 : 31);
    while (name.startsWith(u'\'') || name.endsWith(u'\''))
        name = name.startsWith(u'\'') ? name.mid(1) : name.chopped(1);
    if (name.compare(QLatin1String("History"), Qt::CaseInsensitive) == 0)
        name += u'_';
    return name.trimmed().toUtf8();
}

} // namespace

namespace GridExport {

bool writeCsv(const GridSheet &sheet, const QString &file, QString *error)
{
    return WholeFile::save(file, error, [&](QIODevice *out) { return writeCsv(sheet, out, error); });
}

bool writeCsv(const GridSheet &sheet, QIODevice *out, QString *error)
{
    const bool written = [&] {
        QByteArray line("\xEF\xBB\xBF");
        // The header line is all texts; a number column's cells are numbers
        // (or the mask), never taken for a formula.
        auto put = [&](const QStringList &cells, bool header = false) {
            for (int i = 0; i < cells.size(); ++i) {
                if (i > 0)
                    line += ',';
                Csv::appendCell(line, cells.at(i), header || i >= sheet.columns.size() || !sheet.columns.at(i).number);
            }
            line += "\r\n";
            const bool ok = out->write(line) == line.size();
            line.clear();
            return ok;
        };
        QStringList header;
        for (const GridSheet::Column &c : sheet.columns)
            header << c.header;
        if (!put(header, true))
            return false;
        QStringList cells;
        for (int r = 0; r < sheet.rowCount; ++r) {
            cells.clear();
            for (int c = 0; c < sheet.columns.size(); ++c) {
                const GridSheet::Cell cell = sheet.cell(r, c);
                const GridSheet::Column &col = sheet.columns.at(c);
                cells << plainCell(col, col.decimals, cell.value, cell.text);
            }
            if (!put(cells))
                return false;
        }
        QStringList total = sheet.totalLine;
        for (int c = 0; c < total.size() && c < sheet.columns.size(); ++c) {
            const GridSheet::Column &col = sheet.columns.at(c);
            total[c] = plainCell(col, totalDecimals(col), sheet.totalValues.value(c), total.at(c));
        }
        return put(total);
    }();
    if (!written && error->isEmpty())
        *error = out->errorString();
    return written;
}

bool writeXlsx(const GridSheet &sheet, const QString &file, QString *error, int *cutTexts)
{
    return WholeFile::save(file, error, [&](QIODevice *out) { return writeXlsx(sheet, out, error, cutTexts); });
}

bool writeXlsx(const GridSheet &sheet, QIODevice *out, QString *error, int *cutTexts)
{
    int cuts = 0;
    auto xlsxText = [&cuts](const QString &text) {
        bool cut = false;
        QByteArray bytes = ::xlsxText(text, &cut);
        cuts += cut;
        return bytes;
    };
    const XlsxWriterApi &x = xlsxWriter();
    if (!x.error.isEmpty()) {
        *error = QStringLiteral("the XLSX writer library could not be loaded: %1").arg(x.error);
        return false;
    }
    // The library writes by file name when the workbook closes; it writes a
    // private temporary file, copied whole to the target afterwards.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        *error = dir.errorString();
        return false;
    }
    const QByteArray tmp = QFile::encodeName(dir.filePath(QStringLiteral("grid.xlsx")));
    const QByteArray tmpDir = QFile::encodeName(dir.path());
    const CNumbers cNumbers;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;   // rows go to disk as they are written
    options.tmpdir = const_cast<char *>(tmpDir.constData());
    lxw_workbook *book = x.workbook_new_opt(tmp.constData(), &options);
    if (!book) {
        *error = QStringLiteral("the workbook could not be made");
        return false;
    }
    // The sheet is named after the report.
    const QByteArray name = sheetName(sheet.reportName);
    lxw_worksheet *ws = x.workbook_add_worksheet(book, name.isEmpty() ? nullptr : name.constData());
    if (!ws) {
        x.workbook_close(book);
        *error = QStringLiteral("the worksheet could not be made");
        return false;
    }
    lxw_format *bold = x.workbook_add_format(book);
    x.format_set_bold(bold);
    QList<lxw_format *> formats;
    for (const GridSheet::Column &c : sheet.columns) {
        lxw_format *f = nullptr;
        if (c.number && !c.masked) {
            f = x.workbook_add_format(book);
            x.format_set_num_format(f, numberFormat(c.decimals < 0 ? 2 : c.decimals, c.percent).constData());
        }
        formats << f;
    }
    lxw_error failed = LXW_NO_ERROR;
    auto check = [&failed](lxw_error e) {
        if (e != LXW_NO_ERROR && failed == LXW_NO_ERROR)
            failed = e;
    };
    for (int c = 0; c < sheet.columns.size(); ++c) {
        const GridSheet::Column &col = sheet.columns.at(c);
        check(x.worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(8, col.chars + 2), formats.at(c)));
    }
    lxw_row_t row = 0;
    for (const QString &t : sheet.titleLines)
        check(x.worksheet_write_string(ws, row++, 0, xlsxText(t).constData(), nullptr));
    if (!sheet.titleLines.isEmpty())
        ++row;
    for (int c = 0; c < sheet.columns.size(); ++c)
        check(x.worksheet_write_string(ws, row, lxw_col_t(c), xlsxText(sheet.columns.at(c).header).constData(), bold));
    ++row;
    for (int r = 0; r < sheet.rowCount && failed == LXW_NO_ERROR; ++r, ++row) {
        for (int c = 0; c < sheet.columns.size(); ++c) {
            const GridSheet::Column &col = sheet.columns.at(c);
            const GridSheet::Cell cell = sheet.cell(r, c);
            if (col.number && !col.masked) {
                if (!cell.value.isValid())
                    continue;   // NULL stays an empty cell
                const double v = cell.value.toDouble();
                if (sheetNumber(v))
                    check(x.worksheet_write_number(ws, row, lxw_col_t(c), sheetValue(col, col.decimals, v), formats.at(c)));
                else
                    check(x.worksheet_write_string(ws, row, lxw_col_t(c), xlsxText(cell.text).constData(), nullptr));
            } else {
                check(x.worksheet_write_string(ws, row, lxw_col_t(c), xlsxText(cell.text).constData(), nullptr));
            }
        }
    }
    for (int c = 0; c < sheet.columns.size() && c < sheet.totalLine.size(); ++c) {
        const QVariant total = sheet.totalValues.value(c);
        // A total that is no number a sheet holds (a NaN or an infinity
        // among the rows) is written as the footer shows it, as such cells are.
        const GridSheet::Column &col = sheet.columns.at(c);
        if (total.isValid() && sheetNumber(total.toDouble()))
            check(x.worksheet_write_number(ws, row, lxw_col_t(c), sheetValue(col, totalDecimals(col), total.toDouble()),
                                           formats.at(c)));
        else if (!sheet.totalLine.at(c).isEmpty())
            check(x.worksheet_write_string(ws, row, lxw_col_t(c), xlsxText(sheet.totalLine.at(c)).constData(), bold));
    }
    // The library writes its files when the workbook closes and leaves the
    // system's reason of a failed write in errno; that is the one to show.
    errno = 0;
    const lxw_error closed = x.workbook_close(book);
    const int closeErrno = errno;
    if (failed == LXW_NO_ERROR)
        failed = closed;
    if (failed != LXW_NO_ERROR) {
        *error = closed != LXW_NO_ERROR && closeErrno != 0 ? QString::fromLocal8Bit(std::strerror(closeErrno))
                                                          : QString::fromUtf8(x.lxw_strerror(failed));
        return false;
    }
    if (cutTexts)
        *cutTexts = cuts;
    QFile made(dir.filePath(QStringLiteral("grid.xlsx")));
    if (!made.open(QIODevice::ReadOnly)) {
        *error = made.errorString();
        return false;
    }
    while (!made.atEnd()) {
        const QByteArray chunk = made.read(1 << 16);
        if (chunk.isEmpty()) {
            // The workbook could not be read back: its own reason, as
            // the target holds none.
            *error = made.errorString();
            return false;
        }
        if (out->write(chunk) != chunk.size()) {
            *error = out->errorString();
            return false;
        }
    }
    return true;
}

TQuickRep *buildReport(const GridSheet &sheet, TurADODataSet *rows, QWidget *parent)
{
    auto *rep = new TQuickRep(parent);
    rep->setDataSet(rows);
    rep->setProperty("ReportTitle", sheet.reportName.isEmpty() ? sheet.titleLines.value(1, sheet.titleLines.value(0))
                                                               : sheet.reportName);
    rep->setProperty("ReportAuthor", sheet.userName);
    rep->setProperty("ReportSubject", sheet.conditions.join(QStringLiteral("; ")));
    auto band = [rep](TQRBand::BandKind kind, int height) {
        auto *b = new TQRBand(rep);
        b->setProperty("BandType", kind);
        b->setHeight(height);
        return b;
    };
    auto label = [](TQRBand *b, const QString &text, qreal left, int top, qreal width, bool right, bool framed) {
        auto *l = new TQRLabel(b);
        l->setProperty("AutoSize", false);
        l->setCaption(text);
        l->setLeft(int(std::lround(left)) + 2);
        l->setTop(top);
        l->setWidth(std::max(4, int(std::lround(width)) - 4));
        l->setHeight(16);
        l->setAlignment(right ? TQRCustomLabel::taRightJustify : TQRCustomLabel::taLeftJustify);
        if (framed)
            l->Frame()->setProperty("DrawBottom", true);
        return l;
    };

    // Each column as wide as its texts in the report's font; narrowed
    // together when they do not fit the page.
    const qreal pageWidth = rep->bandWidth();
    const qreal charPx = 7.0;   // a character cell of the 10-point report font, in design pixels
    qreal designWidth = 0;
    for (const GridSheet::Column &c : sheet.columns)
        designWidth += c.chars * charPx + 12;
    const qreal scale = designWidth > pageWidth ? pageWidth / designWidth : 1;
    QList<qreal> lefts, widths;
    qreal x = 0;
    for (const GridSheet::Column &c : sheet.columns) {
        const qreal w = (c.chars * charPx + 12) * scale;
        lefts << x;
        widths << w;
        x += w;
    }

    const int titleHeight = 20;
    TQRBand *header = band(TQRBand::rbPageHeader, int(sheet.titleLines.size()) * titleHeight + 26);
    for (int i = 0; i < sheet.titleLines.size(); ++i) {
        TQRLabel *t = label(header, sheet.titleLines.at(i), 0, i * titleHeight, pageWidth, false, false);
        if (i < 2)   // company and report name centred, as on the screen
            t->setAlignment(TQRCustomLabel::taCenter);
        if (i == 1)
            t->Font()->setStyle(TFont::fsBold);
    }
    const int headTop = int(sheet.titleLines.size()) * titleHeight + 4;
    for (int c = 0; c < sheet.columns.size(); ++c)
        label(header, sheet.columns.at(c).header, lefts.at(c), headTop, widths.at(c), sheet.columns.at(c).number, true)
            ->Font()->setStyle(TFont::fsBold);

    TQRBand *detail = band(TQRBand::rbDetail, 18);
    for (int c = 0; c < sheet.columns.size(); ++c) {
        TQRLabel *l = label(detail, QString(), lefts.at(c), 1, widths.at(c), sheet.columns.at(c).number, false);
        const auto cell = sheet.cell;
        QObject::connect(l, &TQRCustomLabel::OnPrint, rep, [rep, cell, c](QObject *, QString &value) {
            value = cell(rep->detailNumber() - 1, c).text;
        });
    }
    TQRBand *summary = band(TQRBand::rbSummary, 22);
    for (int c = 0; c < sheet.columns.size() && c < sheet.totalLine.size(); ++c) {
        TQRLabel *l = label(summary, sheet.totalLine.at(c), lefts.at(c), 3, widths.at(c), c > 0 && sheet.columns.at(c).number, false);
        l->Frame()->setProperty("DrawTop", true);
    }
    return rep;
}

} // namespace GridExport
