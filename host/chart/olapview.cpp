/*
 * Draws the first rows of a data set as horizontal bars with Qt Charts and turns the same picture
 * into PNG, SVG, PDF or printed pages. SetChart1DSeries is the centre: it drops the old series,
 * reads rows into m_bars and builds bar sets, axes, texts and note from them. The Pareto and
 * comparison switches store their state and call it again with the remembered fields. Placing is
 * separate from reading: placeValueTexts moves the texts whenever the plot area changes. The
 * outputs share paint, which lays the chart out at pictureSize, renders it and gives a visible
 * window its own size back.
 */
#include "chart/olapview.h"

#include "controls/control.h"
#include "core/messagecodes.h"
#include "core/utils.h"
#include "core/wholefile.h"
#include "report/output.h"
#include "data/dataset.h"
#include "data/datacolumn.h"
#include "forms/baseopt.h"
#include "session/session.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QHBoxLayout>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Every bar gets a line of text; the rest is title, value axis and margins.
constexpr int RowHeight = 20;
constexpr int FrameHeight = 120;
constexpr int PictureWidth = 960;
constexpr int MinPictureHeight = 480;
// The note under the bars, when some rows have none.
constexpr int NoteHeight = 28;

// Sizes are in pixels, not points, so texts keep their proportion to RowHeight and the other pixel
// measures whatever the screen's resolution.
QFont pixelFont(int pixels, bool bold = false)
{
    QFont f = defaultFormFont();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QString grouped(int n)
{
    // The C locale leaves out group separators unless its number options are reset; with the reset
    // 12345 reads 12,345 on any machine.
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    return c.toString(n);
}

// A device that takes fewer bytes than offered counts as failed. What it took before that stays
// written, unlike with writeWhole.
bool writeBytes(QIODevice *device, const QByteArray &bytes, QString *error)
{
    if (device->write(bytes) == bytes.size())
        return true;
    *error = device->errorString();
    return false;
}

bool writeWhole(const QString &file, const QByteArray &bytes, QString *error)
{
    // The callback reports success only when all bytes were taken, so a short write fails the save
    // instead of passing as a complete file.
    return WholeFile::save(file, error, [&](QIODevice *out) { return out->write(bytes) == bytes.size(); });
}

} // namespace

// The session is read before the save and print buttons are made, since their enabled state comes
// from the user's rights. With an owner outside any session the members' defaults stand.
TfrmOLAPView::TfrmOLAPView(QWidget *owner) : QDialog(owner)
{
    setFont(defaultFormFont());
    m_chart = new QChart;
    // The chart is often rendered right after it is built; an animation could be caught half way,
    // with bars not yet at full length.
    m_chart->setAnimationOptions(QChart::NoAnimation);
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(0);
    m_chart->setTitleFont(pixelFont(18, true));
    // The value axis groups its figures as the bar texts do (numberText):
    // 10,000,000, whatever the machine's locale.
    QLocale figures(QLocale::C);
    figures.setNumberOptions(QLocale::DefaultNumberOptions);
    m_chart->setLocale(figures);
    m_chart->setLocalizeNumbers(true);
    // Remembered before anything changes them: the note widens the bottom margin, and clearSeries
    // goes back to these.
    m_margins = m_chart->margins();
    // The value texts are plain graphics items that the chart's layout knows nothing of, so they
    // have to be moved by hand each time the plot area changes.
    connect(m_chart, &QChart::plotAreaChanged, this, &TfrmOLAPView::placeValueTexts);

    m_view = new QChartView(m_chart);
    m_view->setRenderHint(QPainter::Antialiasing);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setWidget(m_view);

    auto *buttons = new QHBoxLayout;
    auto addButton = [&](const QString &text, void (TfrmOLAPView::*slot)()) {
        auto *b = new QPushButton(text);
        // Push buttons in a QDialog are auto-default, so without this the Enter key could press
        // one of them.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        buttons->addWidget(b);
        return b;
    };
    // Stands when there is no session. A session's own number goes through setMaxBars below, which
    // keeps it within limits.
    m_maxBars = HostSettings().chartBars;
    if (const Session *s = Session::of(owner)) {
        setMaxBars(s->settings().chartBars);
        m_maySave = s->user().may(UserRights::MayExport);
        m_mayPrint = s->user().may(UserRights::MayPrint);
    }
    addButton(tr("Save as PNG…"), &TfrmOLAPView::savePngWithDialog)
        ->setEnabled(m_maySave);
    addButton(tr("Save as SVG…"), &TfrmOLAPView::saveSvgWithDialog)
        ->setEnabled(m_maySave);
    addButton(tr("Print…"), &TfrmOLAPView::printWithDialog)->setEnabled(m_mayPrint);
    if (const Session *s = Session::of(owner))
        m_marker = s->settings().classALimit;
    m_paretoButton = new QPushButton(tr("Pareto"));
    m_paretoButton->setAutoDefault(false);
    m_paretoButton->setCheckable(true);
    connect(m_paretoButton, &QPushButton::toggled, this, &TfrmOLAPView::setParetoView);
    buttons->addWidget(m_paretoButton);
    m_compareBox = new QComboBox;
    // An entry's index is cast straight to ComparePeriod, and setComparison casts back, so the
    // entries must stay in the order of the enum's values.
    m_compareBox->addItems({tr("No comparison"), tr("With the previous period"), tr("With the same months a year earlier")});
    connect(m_compareBox, &QComboBox::activated, this, [this](int index) {
        QString error;
        bool unavailable = false;
        if (!setComparison(ComparePeriod(index), &error, &unavailable)) {
            {
                // A failed setComparison leaves m_compareKind alone, so this puts back the entry
                // of the comparison that is still drawn.
                const QSignalBlocker quiet(m_compareBox);
                m_compareBox->setCurrentIndex(int(m_compareKind));
            }
            if (Session *s = Session::of(this))
                s->message(this, unavailable ? MessageCode::NoComparison : MessageCode::DatabaseError, {error},
                           unavailable ? Interaction::Warning : Interaction::Error);
        }
    });
    buttons->addWidget(m_compareBox);
    buttons->addStretch();
    addButton(tr("Close"), &QDialog::accept);

    // Where a saved picture went (ReportOutput::tellSaved).
    auto *status = new QLabel(this);
    status->setObjectName(QStringLiteral("statusLine"));
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(scroll, 1);
    layout->addWidget(status);
    resize(PictureWidth + 40, 680);
}

TfrmOLAPView::~TfrmOLAPView() = default;

void TfrmOLAPView::SetChartTitle(const QString &title)
{
    // Passed through textForXml on entry because the title also ends up in SVG and PDF files, not
    // just on the screen.
    m_title = textForXml(title);
    showTitle();
}

void TfrmOLAPView::SetChartSubtitle(const QString &subtitle)
{
    m_subtitle = textForXml(subtitle);
    showTitle();
}

void TfrmOLAPView::showTitle()
{
    // The chart's title item lays out one text: a subtitle makes it two lines
    // of rich text, the second smaller and not bold.
    if (m_subtitle.isEmpty()) {
        m_chart->setTitle(m_title);
        return;
    }
    // Both texts stand inside markup here, hence the escaping. The arg call with two arguments
    // fills both places in one pass, so a title that itself contains %2 does not swallow the
    // subtitle.
    m_chart->setTitle(QStringLiteral("<div align=\"center\">%1<br><span style=\"font-size:13px; font-weight:normal\">%2</span></div>")
                          .arg(m_title.toHtmlEscaped(), m_subtitle.toHtmlEscaped()));
}

QString TfrmOLAPView::chartTitle() const
{
    return m_title;
}

void TfrmOLAPView::SetChartUnit(const QString &unit)
{
    // Kept because SetChart1DSeries makes a new value axis each time and takes its title from
    // here.
    m_unit = textForXml(unit);
    if (m_valueAxis)
        m_valueAxis->setTitleText(unit);
}

void TfrmOLAPView::setMaxBars(int bars)
{
    // A setting of 0 or less becomes one bar. The new limit shows at the next SetChart1DSeries;
    // bars already drawn stay.
    m_maxBars = std::clamp(bars, 1, HostSettings::MaxChartBarsLimit);
}

// Takes away what SetChart1DSeries drew and leaves what a redraw needs: the field names, the kind,
// the Pareto switch and the comparison with its values. The pointers are set to null because the
// chart objects behind them are gone, and placeValueTexts and SetChartUnit test them before use.
void TfrmOLAPView::clearSeries()
{
    qDeleteAll(m_texts);
    m_texts.clear();
    delete m_noteItem;
    m_noteItem = nullptr;
    m_note.clear();
    m_notShown = 0;
    m_tiesNotShown = 0;
    m_chart->setMargins(m_margins);
    m_chart->removeAllSeries();
    for (QAbstractAxis *axis : m_chart->axes()) {
        // Removing an axis hands its ownership back to the caller, hence the delete. The loop runs
        // over the list axes() returned, which the removal does not change.
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_series = nullptr;
    m_labelAxis = nullptr;
    m_valueAxis = nullptr;
    m_shareAxis = nullptr;
    m_cumulative.clear();
    m_bars.clear();
    m_previous.clear();
}

// Serves both the button and outside callers. The button is set with its signals blocked, since
// its toggled signal leads back here, and the early return ends a call that changes nothing.
// Before the first series there is nothing to redraw; the switch is just kept for it.
void TfrmOLAPView::setParetoView(bool on)
{
    if (on == m_pareto)
        return;
    m_pareto = on;
    {
        const QSignalBlocker quiet(m_paretoButton);
        m_paretoButton->setChecked(on);
    }
    if (!m_labelField.isEmpty())
        SetChart1DSeries(m_labelField, m_valueField, m_kind);
}

// Fetches the other period's values before touching any state, so a failure leaves the chart and
// its present comparison as they were. It needs a TRPBaseOpt form as parent and an earlier
// SetChart1DSeries, which supplies the value field to ask for.
bool TfrmOLAPView::setComparison(ComparePeriod kind, QString *error, bool *unavailable)
{
    *unavailable = false;
    if (kind == ComparePeriod::None) {
        m_compareKind = kind;
        m_compareByKey.clear();
    } else {
        auto *form = qobject_cast<TRPBaseOpt *>(parentWidget());
        if (!form || m_valueField.isEmpty()) {
            *error = tr("This chart has no conditions to compare.");
            *unavailable = true;
            return false;
        }
        PeriodComparison compare;
        switch (form->compareChart(kind, m_valueField, &compare, error)) {
        case TRPBaseOpt::CompareStatus::Ok: break;
        // Of the statuses this one alone sets the flag, by which the combo box handler chooses a
        // warning instead of an error.
        case TRPBaseOpt::CompareStatus::Unavailable: *unavailable = true; return false;
        case TRPBaseOpt::CompareStatus::Cancelled:
        case TRPBaseOpt::CompareStatus::Failed: return false;
        }
        // From here on nothing can fail: the kind and the values by key change together, and the
        // redraw below reads both.
        m_compareKind = kind;
        m_compareByKey.clear();
        for (const PeriodComparison::Row &r : std::as_const(compare.rows))
            m_compareByKey.insert(r.key, r.value);
    }
    if (m_compareBox) {
        const QSignalBlocker quiet(m_compareBox);
        m_compareBox->setCurrentIndex(int(m_compareKind));
    }
    if (!m_labelField.isEmpty())
        SetChart1DSeries(m_labelField, m_valueField, m_kind);
    return true;
}

// Rebuilds the picture from the source's rows, in their order; nothing is sorted here. When the
// source or a field is missing, or the kind is not BarSeries, it returns false with the chart left
// empty.
bool TfrmOLAPView::SetChart1DSeries(const QString &labelField, const QString &valueField, int kind)
{
    clearSeries();
    // On a redraw the arguments are references to these very members, so clearSeries, which has
    // already run, must not empty them.
    m_labelField = labelField;
    m_valueField = valueField;
    m_kind = kind;
    TurADODataSet *rows = ChartSource;
    TField *label = rows ? rows->findField(labelField) : nullptr;
    TField *value = rows ? rows->findField(valueField) : nullptr;
    if (!label || !value || kind != BarSeries) {
        qWarning().noquote() << "TfrmOLAPView: no series of kind" << kind << "from" << labelField << "and" << valueField
                             << (rows ? "" : "(no data set)");
        fitView();
        return false;
    }

    // Only the rows that get a bar are read, and only the rows just past the
    // cut that tie with the last bar: the rest are counted, not looked at.
    // Texts go into files (SVG, PDF) as they are drawn: what those cannot
    // hold is shown by a stand-in.
    const int was = rows->recNo();
    const int total = rows->recordCount();
    const int shown = std::min(total, m_maxBars);
    m_bars.reserve(shown);
    const bool comparing = m_compareKind != ComparePeriod::None;
    for (int r = 0; r < shown; ++r) {
        rows->moveTo(r);
        // A masked value gets an empty text but keeps its number for now, because the tie count
        // below compares the real values.
        m_bars.append({textForXml(label->displayText()), value->asFloat(),
                       value->isMasked() ? QString() : textForXml(value->displayText())});
        // The row's first column is the key under which setComparison stored the other period's
        // value. A row without a counterpart gets 0, a bar of no length, so m_previous stays as
        // long as m_bars.
        if (comparing)
            m_previous << m_compareByKey.value(rows->value(r, 0).toString(), 0.0);
    }
    m_notShown = total - shown;
    if (m_notShown > 0 && shown > 0) {
        // Counting stops at the first row with a different value. With values 9, 5, 5, 5, 2 and
        // room for two bars, the last bar is 5 and the next two rows tie with it, while 2 ends the
        // loop.
        const double last = m_bars.constLast().value;
        for (int r = shown; r < total; ++r) {
            rows->moveTo(r);
            if (value->asFloat() != last)
                break;
            ++m_tiesNotShown;
        }
    }
    // Reading moved the data set's current row, so it goes back to where it was. A negative number
    // means there was no row to go back to.
    if (was >= 0)
        rows->moveTo(was);
    if (m_notShown > 0) {
        // With 250 rows and room for 100 bars this says that 150 are not shown and that the bars
        // are the first 100 of 250.
        m_note = tr("%1 more not shown: the bars are the first %2 of %3 rows.")
                     .arg(grouped(m_notShown), grouped(shown), grouped(total));
        if (m_tiesNotShown > 0)
            m_note += tr(" %1 of them tie with the last bar.").arg(grouped(m_tiesNotShown));
    }
    // A figure the user may not see: the bars still rank, but carry no
    // value text and the value axis no figures, and the bars are drawn as
    // parts of the largest, so no length in a picture measures an amount
    // (only ratios, which the shares of the report show anyway).
    const bool masked = value->isMasked();
    // Both periods are divided by one common largest size, so paired bars stay comparable: 400 and
    // 100 now with 200 earlier become 1, 0.25 and 0.5. Values that are not finite become 0, as
    // does everything when the largest is 0, which avoids dividing by it.
    if (masked) {
        double largest = 0;
        for (const Bar &bar : std::as_const(m_bars))
            largest = std::max(largest, std::isfinite(bar.value) ? std::abs(bar.value) : 0.0);
        for (double v : std::as_const(m_previous))
            largest = std::max(largest, std::isfinite(v) ? std::abs(v) : 0.0);
        for (Bar &bar : m_bars)
            bar.value = largest > 0 && std::isfinite(bar.value) ? bar.value / largest : 0;
        for (double &v : m_previous)
            v = largest > 0 && std::isfinite(v) ? v / largest : 0;
    }

    // Qt Charts puts the first category at the bottom; the first row belongs
    // on top. Categories are keys as well as texts, so equal names (two
    // salespeople of one name, or none) are told apart by zero-width spaces
    // rather than merged into one bar. (The axis checks each new name against
    // all before it, which the bound on the bars keeps small.)
    auto *set = new QBarSet(value->displayLabel().isEmpty() ? value->fieldName() : value->displayLabel());
    QStringList categories;
    QSet<QString> seen;
    for (const Bar &bar : std::as_const(m_bars)) {
        QString key = bar.label.isEmpty() ? QString(QChar(0x200B)) : bar.label;
        // Two rows named Li become Li and Li plus one zero-width space; a third would get two.
        // Only the axis keys change, the labels in m_bars keep the plain names.
        while (seen.contains(key))
            key += QChar(0x200B);
        seen.insert(key);
        categories.prepend(key);
    }
    double lo = 0, hi = 0;
    // Runs backwards like the categories, so the n-th value of the set belongs to the n-th
    // category. The limits start at 0, which keeps the zero line within the axis range.
    for (auto it = m_bars.crbegin(); it != m_bars.crend(); ++it) {
        *set << it->value;
        lo = std::min(lo, it->value);
        hi = std::max(hi, it->value);
    }
    set->setColor(QColor(0x3a, 0x6e, 0xa5));
    set->setBorderColor(QColor(0x3a, 0x6e, 0xa5));

    m_series = new QHorizontalBarSeries;
    if (comparing) {
        // Beside each bar, lighter, the same row's value then; drawn below it.
        auto *then = new QBarSet(m_compareKind == ComparePeriod::Year ? tr("A year earlier") : tr("Previous period"));
        for (auto it = m_previous.crbegin(); it != m_previous.crend(); ++it) {
            *then << *it;
            lo = std::min(lo, *it);
            hi = std::max(hi, *it);
        }
        then->setColor(QColor(0xa8, 0xc4, 0xe0));
        then->setBorderColor(QColor(0xa8, 0xc4, 0xe0));
        // The order of appending decides the place within a category: the first set lies lowest,
        // so the current bars come out on top.
        m_series->append(then);
        m_chart->legend()->show();
        m_chart->legend()->setAlignment(Qt::AlignBottom);
    } else {
        m_chart->legend()->hide();
    }
    m_series->append(set);
    m_series->setBarWidth(0.7);
    m_chart->addSeries(m_series);

    m_labelAxis = new QBarCategoryAxis;
    m_labelAxis->append(categories);
    m_labelAxis->setLabelsFont(pixelFont(12));
    m_labelAxis->setGridLineVisible(false);
    m_labelAxis->setTruncateLabels(false);
    m_chart->addAxis(m_labelAxis, Qt::AlignLeft);
    m_series->attachAxis(m_labelAxis);

    // Room beyond the longest bar for its value text. The axis sits on top,
    // where a tall chart is first seen.
    const double span = hi > lo ? hi - lo : 1;
    m_valueAxis = new QValueAxis;
    // Values up to 500 give a span of 500 and a range of 0 to 600; values from -100 to 400 give
    // -200 to 500. When all are 0 the span of 1 yields 0 to 0.2, so the range is never empty.
    // applyNiceNumbers then rounds the ends.
    m_valueAxis->setRange(lo < 0 ? lo - span * 0.2 : 0, hi > 0 || lo == hi ? hi + span * 0.2 : 0);
    m_valueAxis->applyNiceNumbers();
    m_valueAxis->setLabelFormat(span >= 10 ? QStringLiteral("%.0f") : QStringLiteral("%.2f"));
    m_valueAxis->setLabelsFont(pixelFont(11));
    m_valueAxis->setTitleFont(pixelFont(12, true));
    m_valueAxis->setTitleText(m_unit);
    // Labels of no figures rather than none: the axis keeps its room, and
    // with it its title.
    if (masked)
        m_valueAxis->setLabelFormat(QStringLiteral(" "));
    m_chart->addAxis(m_valueAxis, Qt::AlignTop);
    m_series->attachAxis(m_valueAxis);

    if (m_pareto) {
        // Shares of every row's total, not only the bars': the line then
        // says how much of the whole the bars drawn make up.
        const DataColumn &values = rows->column(value->index());
        // Read from the column itself, which needs no moving of the current row and still holds
        // the real amounts when m_bars was scaled for a masked field. Empty values add nothing.
        double whole = 0;
        for (qsizetype r = 0; r < values.size(); ++r)
            if (!values.isNull(r))
                whole += values.type() == FieldType::Float ? values.floatAt(r) : double(values.integerAt(r));
        double sum = 0;
        for (int r = 0; r < int(m_bars.size()); ++r) {
            if (!values.isNull(r))
                sum += values.type() == FieldType::Float ? values.floatAt(r) : double(values.integerAt(r));
            // Row r of the column is bar r, as the bars are the first rows in order. Amounts of
            // 50, 30, 15 and 5 with two bars drawn give 50 and 80, so the line ends at 80 %.
            m_cumulative << DoDiv(sum, whole) * 100;
        }
        auto *line = new QLineSeries;
        line->setName(tr("Cumulative share"));
        line->setPen(QPen(QColor(0xd0, 0x7a, 0x1e), 2));
        line->setPointsVisible(true);
        const int n = int(m_bars.size());
        double top = 100;
        for (int r = 0; r < n; ++r) {
            // The share runs along the horizontal axis and the bar's place along the vertical one,
            // counted from the bottom, so the first row's point lies at the top.
            line->append(m_cumulative.at(r), n - 1 - r);
            // Negative amounts can push the running share past the end value: 80, 40 and -20 add
            // up to 100 but give 80, 120 and 100, so the axis must reach 120.
            top = std::max(top, m_cumulative.at(r));
        }
        auto *marker = new QLineSeries;
        marker->setName(tr("%1 %").arg(m_marker));
        QPen dashed(QColor(0xc0, 0x30, 0x30), 1.5);
        dashed.setStyle(Qt::DashLine);
        marker->setPen(dashed);
        // A category reaches half a unit to either side of its index, so with four bars the marker
        // runs from -0.5 to 3.5, the full height of the plot.
        marker->append(m_marker, -0.5);
        marker->append(m_marker, n - 0.5);
        m_chart->addSeries(line);
        m_chart->addSeries(marker);
        m_shareAxis = new QValueAxis;
        double bottom = 0;
        for (double c : std::as_const(m_cumulative))
            bottom = std::min(bottom, c);
        m_shareAxis->setRange(bottom, top);
        // Over the usual range of 0 to 100 six ticks fall on steps of 20.
        m_shareAxis->setTickCount(6);
        // The chart formats its figures itself (localised numbers), which
        // leaves text after the figure as it is: one '%', not printf's two.
        m_shareAxis->setLabelFormat(QStringLiteral("%.0f%"));
        m_shareAxis->setLabelsFont(pixelFont(11));
        m_shareAxis->setTitleFont(pixelFont(12, true));
        m_shareAxis->setTitleText(tr("Cumulative share (%)"));
        m_shareAxis->setGridLineVisible(false);
        m_chart->addAxis(m_shareAxis, Qt::AlignBottom);
        // Both lines share the bars' category axis but are measured on the percent axis instead of
        // the value axis.
        for (QLineSeries *s : {line, marker}) {
            s->attachAxis(m_shareAxis);
            s->attachAxis(m_labelAxis);
        }
    }

    const QFont textFont = pixelFont(11);
    for (const Bar &bar : std::as_const(m_bars)) {
        // One text for each bar, even an empty one, because placeValueTexts uses the same index
        // for m_texts and m_bars. As children of the chart the texts are rendered into pictures
        // along with it.
        auto *text = new QGraphicsSimpleTextItem(bar.text, m_chart);
        text->setFont(textFont);
        text->setZValue(10);
        m_texts << text;
    }
    if (!m_note.isEmpty()) {
        // Starts from the remembered margins, not the chart's present ones, so repeated redraws do
        // not add the note's room again and again.
        QMargins room = m_margins;
        room.setBottom(room.bottom() + NoteHeight);
        m_chart->setMargins(room);
        m_noteItem = new QGraphicsSimpleTextItem(m_note, m_chart);
        m_noteItem->setFont(pixelFont(12));
        m_noteItem->setZValue(10);
    }
    fitView();
    placeValueTexts();
    return true;
}

// The plain names from the first row down, without the zero-width spaces that tell equal
// categories apart.
QStringList TfrmOLAPView::barLabels() const
{
    QStringList out;
    for (const Bar &b : m_bars)
        out << b.label;
    return out;
}

// For a masked field these are the parts of the largest value, not the amounts.
QList<double> TfrmOLAPView::barValues() const
{
    QList<double> out;
    for (const Bar &b : m_bars)
        out << b.value;
    return out;
}

QStringList TfrmOLAPView::valueTexts() const
{
    QStringList out;
    for (const Bar &b : m_bars)
        out << b.text;
    return out;
}

// Puts each value text just past the end of its bar, 4 pixels to the right, or to the left for a
// negative value, so it stays off the bar. The mapping depends on the present plot area, so this
// has to run again after a change of size or margins.
void TfrmOLAPView::placeValueTexts()
{
    if (!m_series)
        return;
    const int n = int(m_bars.size());
    for (int r = 0; r < n; ++r) {
        const double v = m_bars.at(r).value;
        const int index = n - 1 - r; // bottom-up in the series
        const QPointF end = m_chart->mapToPosition(QPointF(v, index), m_series);
        QGraphicsSimpleTextItem *text = m_texts.at(r);
        const QRectF box = text->boundingRect();
        const qreal x = v < 0 ? end.x() - 4 - box.width() : end.x() + 4;
        text->setPos(x, end.y() - box.height() / 2);
    }
    if (m_noteItem) {
        const QRectF plot = m_chart->plotArea();
        m_noteItem->setPos(plot.left(), plot.bottom() + (NoteHeight - m_noteItem->boundingRect().height()) / 2 + 4);
    }
}

QSize TfrmOLAPView::pictureSize() const
{
    const int note = m_note.isEmpty() ? 0 : NoteHeight;
    // Without a note 18 bars just reach the minimum (120 + 18 * 20 = 480). Fifty bars with a note
    // need 120 + 28 + 1000 = 1148.
    return {PictureWidth, std::max(MinPictureHeight, FrameHeight + note + int(m_bars.size()) * RowHeight)};
}

void TfrmOLAPView::fitView()
{
    // The window scrolls down the rows and follows its own width.
    m_view->setMinimumSize(PictureWidth * 2 / 3, pictureSize().height());
}

void TfrmOLAPView::layoutChart(const QSizeF &size)
{
    m_chart->resize(size);
    // Resizing alone may leave the new layout for later; activating it now makes the plot area
    // right before the texts are placed and the chart is rendered.
    if (QGraphicsLayout *l = m_chart->layout())
        l->activate();
    placeValueTexts();
}

// Renders a part of the picture, given in picture coordinates, into target; a null source means
// the whole. Callers keep both rectangles in the same proportions, since the aspect ratio is not
// enforced here.
void TfrmOLAPView::paint(QPainter *painter, const QRectF &target, const QRectF &source)
{
    const QSize size = pictureSize();
    const QRectF whole(QPointF(0, 0), size);
    layoutChart(size);
    // The scene is rendered in scene coordinates, so the part asked for is shifted by the chart's
    // own position.
    m_view->scene()->render(painter, target, (source.isNull() ? whole : source).translated(m_chart->pos()),
                            Qt::IgnoreAspectRatio);
    // The window shows the chart at its own size again.
    if (m_view->isVisible())
        layoutChart(m_view->size());
}

bool TfrmOLAPView::pngBytes(QByteArray *bytes, QString *error)
{
    const QSize size = pictureSize();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be filled before painting on it.
    image.fill(Qt::white);
    {
        // The block ends the painter before the image is encoded.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        paint(&p, QRectF(QPointF(0, 0), size));
    }
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    // Lighter compression than the default: a third faster on long charts,
    // for files a tenth larger.
    if (!image.save(&buffer, "PNG", 80)) {
        *error = QStringLiteral("the picture could not be encoded");
        return false;
    }
    return true;
}

bool TfrmOLAPView::svgBytes(QByteArray *bytes, QString *error)
{
    const QSize size = pictureSize();
    QBuffer buffer(bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    svg.setTitle(chartTitle());
    {
        // The generator finishes the document when its painter ends, so the bytes are complete
        // only after this block closes.
        QPainter p;
        if (!p.begin(&svg)) {
            *error = QStringLiteral("the picture could not be encoded");
            return false;
        }
        p.setRenderHint(QPainter::Antialiasing);
        paint(&p, QRectF(QPointF(0, 0), size));
    }
    return true;
}

bool TfrmOLAPView::savePng(const QString &file, QString *error)
{
    QByteArray bytes;
    // The picture is encoded in memory first; if that fails, the file is not touched.
    return pngBytes(&bytes, error) && writeWhole(file, bytes, error);
}

bool TfrmOLAPView::saveSvg(const QString &file, QString *error)
{
    QByteArray bytes;
    return svgBytes(&bytes, error) && writeWhole(file, bytes, error);
}

bool TfrmOLAPView::writePng(QIODevice *device, QString *error)
{
    QByteArray bytes;
    return pngBytes(&bytes, error) && writeBytes(device, bytes, error);
}

bool TfrmOLAPView::writeSvg(QIODevice *device, QString *error)
{
    QByteArray bytes;
    return svgBytes(&bytes, error) && writeBytes(device, bytes, error);
}

// Printing to a file goes through ReportOutput with a PDF writer, anything else straight to the
// printer; both use printPages for the pages. Callers that want no reason may pass a null error.
bool TfrmOLAPView::print(QPrinter *printer, QString *error)
{
    QString ignored;
    if (!error)
        error = &ignored;
    if (ReportOutput::printsToFile(printer)) {
        const Session *s = Session::of(this);
        // The user's name for the document, or the id when the name is empty, or nothing without a
        // session.
        const QString user = !s ? QString() : s->user().userName().isEmpty() ? s->user().userId() : s->user().userName();
        return ReportOutput::printToPdfFile(
            printer, printer->pageLayout(),
            {printer->docName().isEmpty() ? chartTitle() : printer->docName(), user, m_subtitle},
            [&](QPdfWriter *pdf) {
                QPainter p;
                // Ending the painter is part of the test because closing the document can fail
                // too.
                if (!p.begin(pdf) || !printPages(p, pdf, pdf->pageLayout().paintRectPixels(pdf->resolution())) || !p.end()) {
                    *error = QStringLiteral("the PDF cannot be made");
                    return false;
                }
                return true;
            },
            error);
    }
    QPainter p;
    if (!p.begin(printer)) {
        *error = tr("the printer refused the job");
        return false;
    }
    const bool ok = printPages(p, printer, printer->pageLayout().paintRectPixels(printer->resolution()));
    if (!ok || !p.end()) {
        *error = tr("the printer refused the job");
        return false;
    }
    return true;
}

// Scales the picture to the page's width and cuts it into page-high slices. On a page 4800 by 6000
// pixels the scale is 5, so one page holds 1200 units of the picture's height. False means the
// device refused a new page.
bool TfrmOLAPView::printPages(QPainter &p, QPagedPaintDevice *device, const QRectF &page)
{
    p.setRenderHint(QPainter::Antialiasing);
    const QSize size = pictureSize();
    const qreal scale = page.width() / size.width();
    const qreal slice = page.height() / scale;
    // Pages break between bars, never through one.
    layoutChart(size);
    const QRectF plot = m_chart->plotArea();
    const qreal row = m_bars.isEmpty() ? 0 : plot.height() / m_bars.size();
    for (qreal top = 0; top < size.height();) {
        if (top > 0 && !device->newPage())
            return false;
        qreal end = std::min<qreal>(top + slice, size.height());
        if (end < size.height() && row > 0) {
            // Moves the cut up to the last edge between two rows. With the plot starting at 90,
            // rows of 20 and a page end at 1200, 55.5 rows fit, so the page ends at 90 + 55 * 20 =
            // 1190.
            const qreal between = plot.top() + std::floor((end - plot.top()) / row) * row;
            // Taken only if more than one row's height remains on the page; otherwise the cut
            // stays at the page end, so each page moves forward.
            if (between > top + row)
                end = between;
        }
        // The target is as high as the slice, scaled, so a short last page is not stretched.
        paint(&p, QRectF(0, 0, page.width(), (end - top) * scale), QRectF(0, top, size.width(), end - top));
        top = end;
    }
    return true;
}

int TfrmOLAPView::execDialog(QDialog *dialog)
{
    // Within a session the dialog runs through its interaction object; without one it runs its own
    // modal loop.
    if (Session *s = Session::of(this))
        return s->interaction().execModal(dialog);
    return dialog->exec();
}

QString TfrmOLAPView::askFile(const QString &filter, const QString &suffix)
{
    // Named as every export is: the title and the period of the condition
    // form that drew the chart.
    const QString period = parentWidget() ? parentWidget()->property("ReportPeriod").toString() : QString();
    return ReportOutput::askSaveFile(this, suffix, filter, ReportOutput::exportFileName(windowTitle(), period));
}

void TfrmOLAPView::reportFailure(const QString &file, const QString &error)
{
    // Without a session there is nobody to show a message to, so the reason goes to the log.
    if (Session *s = Session::of(this))
        s->message(this, MessageCode::OutputNotWritten, {file, error}, Interaction::Error);
    else
        qWarning().noquote() << file << error;
}

void TfrmOLAPView::savePngWithDialog()
{
    // The button is already disabled without the right; the test also covers a call that reaches
    // the slot another way.
    if (!m_maySave)
        return;
    const QString file = askFile(QStringLiteral("PNG (*.png)"), QStringLiteral("png"));
    QString error;
    // No file name means nothing was chosen, which ends quietly and is not reported as a failure.
    if (file.isEmpty())
        return;
    if (savePng(file, &error))
        ReportOutput::tellSaved(this, file);
    else
        reportFailure(file, error);
}

void TfrmOLAPView::saveSvgWithDialog()
{
    if (!m_maySave)
        return;
    const QString file = askFile(QStringLiteral("SVG (*.svg)"), QStringLiteral("svg"));
    QString error;
    if (file.isEmpty())
        return;
    if (saveSvg(file, &error))
        ReportOutput::tellSaved(this, file);
    else
        reportFailure(file, error);
}

void TfrmOLAPView::printWithDialog()
{
    if (!m_mayPrint)
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Comes before the print dialog is built, because the dialog starts from this printer's
    // settings.
    ReportOutput::offerPdfWithoutPrinter(&printer, this, windowTitle());
    QPrintDialog dialog(&printer, this);
    if (execDialog(&dialog) != QDialog::Accepted)
        return;
    QString error;
    // Names the target in the message: the output file when there is one, else the printer.
    if (!print(&printer, &error))
        reportFailure(printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName(), error);
}

void TfrmOLAPView::setChartSource(TurADODataSet *source)
{
    // The source is kept, not copied, and draws nothing yet. Redraws from the Pareto button or the
    // comparison box read it again, so it must still be there then.
    ChartSource = source;
}

// The library's entry for ChartView::create.
extern "C" REPORTFW_CHART_EXPORT ChartView *reportfwCreateChartView(QWidget *owner)
{
    // chartview.cpp looks this function up by its name as a string, so the C linkage and the name
    // must match there.
    return new TfrmOLAPView(owner);
}
