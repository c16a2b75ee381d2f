#include "controls/choices.h"

#include "controls/edits.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QApplication>
#include <QPainter>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleOptionToolButton>
#include <QToolButton>

// ---------------------------------------------------------------- TurCheckBox

namespace {

// The classic box: a 13-pixel square and 4 pixels before the caption (the
// spacing metric counts one more), so captions line up with controls placed
// over them. One style for every box of the process; a style sheet per box
// cost a good part of building a form.
class ClassicCheckBoxStyle : public QProxyStyle
{
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_IndicatorWidth:
        case PM_IndicatorHeight: return 13;
        case PM_CheckBoxLabelSpacing: return 5;
        default: return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
};

QStyle *classicCheckBoxStyle()
{
    static QPointer<QStyle> style;
    if (!style)
        style = new ClassicCheckBoxStyle;
    if (!style->parent())
        style->setParent(qApp);   // goes with the application
    return style;
}

} // namespace

TurCheckBox::TurCheckBox(QWidget *parent) : TControl(parent), m_box(new QCheckBox(this))
{
    setInner(m_box);
    useFormFont(m_box);
    m_box->setStyle(classicCheckBoxStyle());
    connect(m_box, &QCheckBox::toggled, this, [this] { emit OnClick(this); });
    resize(97, 17);
}

QString TurCheckBox::Caption() const { return m_box->text(); }
void TurCheckBox::setCaption(const QString &v) { m_box->setText(v); }
bool TurCheckBox::Checked() const { return m_box->isChecked(); }
void TurCheckBox::setChecked(bool v) { m_box->setChecked(v); }

TurCheckBox::CheckState TurCheckBox::State() const
{
    switch (m_box->checkState()) {
    case Qt::Checked: return cbChecked;
    case Qt::PartiallyChecked: return cbGrayed;
    default: return cbUnchecked;
    }
}

void TurCheckBox::setState(CheckState v)
{
    m_box->setTristate(v == cbGrayed);
    m_box->setCheckState(v == cbChecked ? Qt::Checked : v == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

// ---------------------------------------------------------------- TRadioGroup

TRadioGroup::TRadioGroup(QWidget *parent) : TControl(parent)
{
    useFormFont(this);
    resize(185, 105);
}

void TRadioGroup::setCaption(const QString &v)
{
    m_caption = v;
    update();
}

void TRadioGroup::setColumns(int v)
{
    m_columns = std::max(1, v);
    arrange();
}

void TRadioGroup::setItems(const QStringList &v)
{
    m_items = v;
    if (m_index >= m_items.size())
        m_index = -1;
    rebuild();
}

void TRadioGroup::setItem(int index, const QString &text)
{
    Q_ASSERT(index >= 0 && index < m_items.size());
    m_items[index] = text;
    m_buttons[index]->setText(text);
}

void TRadioGroup::setItemIndex(int v)
{
    if (v < -1 || v >= m_items.size() || v == m_index)
        return;
    m_index = v;
    syncChecks();
    emit OnClick(this);
}

QRadioButton *TRadioGroup::button(int index) const
{
    return m_buttons.value(index);
}

void TRadioGroup::rebuild()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (int i = 0; i < m_items.size(); ++i) {
        auto *b = new QRadioButton(m_items.at(i), this);
        b->setFont(font());
        b->setAutoExclusive(false);
        connect(b, &QRadioButton::clicked, this, [this, i] {
            if (m_index == i)
                syncChecks();
            else
                setItemIndex(i);
        });
        b->show();
        m_buttons.append(b);
    }
    syncChecks();
    arrange();
}

void TRadioGroup::syncChecks()
{
    // The group is one tab stop: the Tab key reaches the chosen item (the
    // first while none is chosen), a click any of them.
    const int stop = m_index >= 0 ? m_index : 0;
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setChecked(i == m_index);
        m_buttons[i]->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
    setFocusProxy(m_buttons.value(stop));
}

void TRadioGroup::arrange()
{
    if (m_buttons.isEmpty())
        return;
    // Items fill the columns top to bottom, sharing the space below the caption.
    const int top = 14, left = 8;
    const int rows = (int(m_buttons.size()) + m_columns - 1) / m_columns;
    const int colWidth = (width() - left) / m_columns;
    const int rowHeight = std::max(16, (height() - top - 4) / std::max(1, rows));
    for (int i = 0; i < m_buttons.size(); ++i) {
        const int col = i / rows, row = i % rows;
        m_buttons[i]->setGeometry(left + col * colWidth, top + row * rowHeight, colWidth - 4, rowHeight);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent *e)
{
    TControl::resizeEvent(e);
    arrange();
}

void TRadioGroup::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QFontMetrics fm(font());
    const int cy = fm.height() / 2;
    p.setPen(QColor(160, 160, 160));
    p.drawRect(QRect(0, cy, width() - 1, height() - cy - 1));
    p.setPen(QColor(255, 255, 255));
    p.drawRect(QRect(1, cy + 1, width() - 3, height() - cy - 3));
    if (!m_caption.isEmpty()) {
        const int tw = fm.horizontalAdvance(m_caption) + 4;
        p.fillRect(QRect(6, 0, tw, fm.height()), palette().window());
        p.setPen(isEnabled() ? palette().color(QPalette::WindowText) : QColor(128, 128, 128));
        p.drawText(QRect(8, 0, tw, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, m_caption);
    }
}

// ---------------------------------------------------------------- TUpDown

namespace {

// A half of the up-down: a light grey face in a thin grey frame, darker
// while pressed, and its arrow. Drawn here; a style sheet per button cost a
// good part of building a form.
class ArrowButton : public QToolButton
{
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = rect();
        p.fillRect(r, isDown() ? QColor(0xd8, 0xd8, 0xd8) : QColor(0xf0, 0xf0, 0xf0));
        p.setPen(QColor(0xa0, 0xa0, 0xa0));
        p.drawRect(r.adjusted(0, 0, -1, -1));
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        opt.rect = r.adjusted(1, 1, -1, -1);
        style()->drawControl(QStyle::CE_ToolButtonLabel, &opt, &p, this);
    }
};

} // namespace

TUpDown::TUpDown(QWidget *parent)
    : TControl(parent), m_up(new ArrowButton(this)), m_down(new ArrowButton(this))
{
    for (QToolButton *b : {m_up, m_down}) {
        b->setArrowType(b == m_up ? Qt::UpArrow : Qt::DownArrow);
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setIconSize(QSize(5, 5));
    }
    connect(m_up, &QToolButton::clicked, this, [this] { step(+1); });
    connect(m_down, &QToolButton::clicked, this, [this] { step(-1); });
    setFocusPolicy(Qt::NoFocus);
    resize(17, 25);
}

void TUpDown::setAssociate(QWidget *w)
{
    if (m_keySource)
        m_keySource->removeEventFilter(this);
    m_associate = w;
    auto *edit = qobject_cast<TurEdit *>(w);
    m_keySource = edit ? edit->lineEdit() : w;
    if (m_keySource)
        m_keySource->installEventFilter(this);
    if (edit)
        edit->setText(QString::number(m_position));
}

bool TUpDown::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_keySource && m_arrowKeys && event->type() == QEvent::KeyPress) {
        const auto *ke = static_cast<QKeyEvent *>(event);
        const bool plain = (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (ke->key() == Qt::Key_Up || ke->key() == Qt::Key_Down)) {
            step(ke->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return TControl::eventFilter(watched, event);
}

void TUpDown::setPosition(int v)
{
    m_position = std::clamp(v, std::min(m_min, m_max), std::max(m_min, m_max));
    if (auto *edit = qobject_cast<TurEdit *>(m_associate.data()))
        edit->setText(QString::number(m_position));
}

void TUpDown::step(int direction)
{
    if (!isEnabled())
        return;
    // The associated edit holds the truth: a number typed there is where the
    // arrows continue from.
    if (auto *edit = qobject_cast<TurEdit *>(m_associate.data())) {
        bool ok = false;
        const int typed = edit->Text().trimmed().toInt(&ok);
        if (ok)
            m_position = std::clamp(typed, m_min, m_max);
    }
    int next = m_position + direction * m_increment;
    if (next > m_max)
        next = m_wrap ? m_min : m_max;
    else if (next < m_min)
        next = m_wrap ? m_max : m_min;
    setPosition(next);
    emit OnClick(this);
}

void TUpDown::resizeEvent(QResizeEvent *e)
{
    TControl::resizeEvent(e);
    const int h = height() / 2;
    m_up->setGeometry(0, 0, width(), h);
    m_down->setGeometry(0, h, width(), height() - h);
}


// ---------------------------------------------------------------- TDcComboBox

namespace {

// Esc on the open list closes the list and nothing else. Qt hides the list
// on the key's shortcut override but leaves the key to the shortcuts, so the
// form's own Esc closed the form with it. The list is watched from its first
// opening: most forms never open it, and making it costs.
class DropDownBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    void showPopup() override
    {
        if (!m_watching) {
            view()->installEventFilter(this);
            m_watching = true;
        }
        QComboBox::showPopup();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == view() && event->type() == QEvent::ShortcutOverride && view()->isVisible()
            && static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
            hidePopup();
            event->accept();
            return true;
        }
        return QComboBox::eventFilter(watched, event);
    }

private:
    bool m_watching = false;
};

} // namespace

TDcComboBox::TDcComboBox(QWidget *parent) : TControl(parent), m_combo(new DropDownBox(this))
{
    setInner(m_combo);
    useFormFont(m_combo);
    connect(m_combo, &QComboBox::currentIndexChanged, this, [this] { emit OnChange(this); });
    resize(145, 20);
}

QStringList TDcComboBox::Items() const
{
    QStringList out;
    for (int i = 0; i < m_combo->count(); ++i)
        out << m_combo->itemText(i);
    return out;
}

void TDcComboBox::setItems(const QStringList &v)
{
    const int keep = m_combo->currentIndex();
    m_combo->clear();
    m_combo->addItems(v);
    m_combo->setCurrentIndex(keep < v.size() ? keep : -1);
}

int TDcComboBox::ItemIndex() const { return m_combo->currentIndex(); }

void TDcComboBox::setItemIndex(int v)
{
    if (v >= -1 && v < m_combo->count())
        m_combo->setCurrentIndex(v);
}

QString TDcComboBox::Text() const { return m_combo->currentText(); }
