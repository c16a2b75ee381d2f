#include "demodb.h"

#include "core/password.h"
#include "core/utils.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

constexpr int kEmployees = 60;
constexpr int kDepartments = 5;
constexpr int kCustomers = 600;
constexpr int kProducts = 400;
constexpr int kMaxDocLines = 5;
// Keeps every product of two counts below 2^63 in the line apportioning.
constexpr qint64 kMaxLines = 2000000000;
constexpr qint64 kProgressStep = 8192;
// Every so many sales documents go to the sellers in turn, so that even a
// small database has sales for everyone who sells.
constexpr qint64 kRollCallEvery = 7;

// Employees by number (S001 = 1). Fixed, so that everyone can name them.
constexpr std::array kNeverSell = {14, 29, 43, 60};
constexpr std::array<std::array<int, 2>, 2> kMirrors = {{{7, 31}, {19, 46}}};
constexpr int kPartTime = 52;

// splitmix64 seeds xoshiro256**. Both are plain integer arithmetic,
// so the rows do not depend on the standard library or the platform.
quint64 splitMix(quint64 &x)
{
    x += 0x9E3779B97F4A7C15ull;
    quint64 z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

class Rng
{
public:
    Rng(quint64 seed, quint64 stream)
    {
        quint64 x = seed ^ (stream * 0xD1B54A32D192ED03ull);
        for (quint64 &w : m_s)
            w = splitMix(x);
    }

    quint64 next()
    {
        const quint64 result = rotl(m_s[1] * 5, 7) * 9;
        const quint64 t = m_s[1] << 17;
        m_s[2] ^= m_s[0];
        m_s[3] ^= m_s[1];
        m_s[1] ^= m_s[2];
        m_s[0] ^= m_s[3];
        m_s[2] ^= t;
        m_s[3] = rotl(m_s[3], 45);
        return result;
    }

    // [0, n) from the top 32 bits; the bias is far below anything a demo shows.
    quint32 below(quint32 n) { return quint32(((next() >> 32) * quint64(n)) >> 32); }
    int between(int lo, int hi) { return lo + int(below(quint32(hi - lo + 1))); }
    bool percent(int p) { return int(below(100)) < p; }

private:
    static quint64 rotl(quint64 x, int k) { return (x << k) | (x >> (64 - k)); }
    quint64 m_s[4];
};

struct Person {
    QString code;
    QString name;
    int dept = 0;
    quint32 weight = 0;   // share of the documents; 0 for those who never sell and for mirrors
    int pricePct = 100;   // selling price, percent of list price
    int costPct = 70;     // stock cost, percent of list price
    int bulkPct = 30;     // chance of a large quantity on a line
    int mirror = -1;      // index of the person who repeats this one's documents
    bool inRoster = true; // false: sells, but has no QAVDBA row
};

struct Cast {
    std::vector<Person> people; // the employees, then the unknown code
    std::vector<quint32> cumWeight;
    quint32 totalWeight = 0;
    std::vector<int> sellers; // everyone with a weight, in code order
    int partTime = -1;

    int pick(Rng &rng) const
    {
        const quint32 r = rng.below(totalWeight);
        return int(std::upper_bound(cumWeight.begin(), cumWeight.end(), r) - cumWeight.begin());
    }
};

constexpr QStringView kSurnames =
    u"王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘蒋蔡余杜叶程苏魏吕丁任沈姚"
    u"卢姜崔钟谭陆汪范金石廖贾夏韦方白邹孟熊秦邱江尹薛段雷侯龙史陶黎贺顾毛郝龚邵万钱严武戴莫孔汤";
constexpr QStringView kGivenNames =
    u"伟芳娜敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂英华建国文辉玲红鹏飞宇浩凯婷雪琳晨欣思佳子涵博志海峰波亮"
    u"斌秀萍燕丹鑫晶俊瑞怡颖昊然睿嘉诚毅林春梅晓东一新光荣健永宁安福云德成金玉清立蕾";

// A surname and one or two given-name characters.
QString makeName(Rng &rng)
{
    QString name = kSurnames.at(rng.below(quint32(kSurnames.size())));
    const int givenCount = rng.percent(70) ? 2 : 1;
    for (int i = 0; i < givenCount; ++i)
        name += kGivenNames.at(rng.below(quint32(kGivenNames.size())));
    return name;
}

// The cast is the same for every seed: only the documents vary.
Cast makeCast()
{
    Rng rng(0x5A1E5CA57ull, 0);
    Cast cast;
    QSet<QString> names;
    for (int i = 1; i <= kEmployees; ++i) {
        Person p;
        p.code = QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'));
        do {
            p.name = makeName(rng);
        } while (names.contains(p.name));
        names.insert(p.name);
        p.dept = int(rng.below(kDepartments));
        p.pricePct = rng.between(85, 130);
        p.costPct = rng.between(60, 90);
        p.bulkPct = rng.between(5, 50);
        cast.people.push_back(p);
    }
    Person unknown;
    unknown.code = QStringLiteral("S999");
    unknown.inRoster = false;
    unknown.pricePct = 100;
    unknown.costPct = 75;
    cast.people.push_back(unknown);
    const int unknownIndex = kEmployees;
    cast.partTime = kPartTime - 1;

    QSet<int> unweighted;
    for (int n : kNeverSell)
        unweighted.insert(n - 1);
    for (const auto &pair : kMirrors) {
        Person &original = cast.people[pair[0] - 1];
        original.mirror = pair[1] - 1;
        cast.people[pair[1] - 1].dept = original.dept;
        unweighted.insert(pair[1] - 1);
    }

    // Sellers ordered by volume: a fixed shuffle, then the people with a part
    // to play put where their part shows (a tie just below the three stars,
    // one in the middle field, the part-timer and the unknown code lower down).
    std::vector<int> order;
    for (int i = 0; i < kEmployees; ++i) {
        const bool special = i == kMirrors[0][0] - 1 || i == kMirrors[1][0] - 1 || i == cast.partTime;
        if (!unweighted.contains(i) && !special)
            order.push_back(i);
    }
    for (int i = int(order.size()) - 1; i > 0; --i)
        std::swap(order[size_t(i)], order[rng.below(quint32(i + 1))]);
    const std::array<std::array<int, 2>, 4> placed = {
        {{3, kMirrors[0][0] - 1}, {12, unknownIndex}, {21, kMirrors[1][0] - 1}, {50, cast.partTime}}};
    for (const auto &[rank, who] : placed)
        order.insert(order.begin() + std::min<qsizetype>(rank, qsizetype(order.size())), who);
    for (size_t rank = 0; rank < order.size(); ++rank) {
        quint32 w = 100000 / quint32(rank + 3);
        if (rank < 3)
            w *= 3;
        cast.people[size_t(order[rank])].weight = w;
    }

    quint32 sum = 0;
    for (size_t i = 0; i < cast.people.size(); ++i) {
        sum += cast.people[i].weight;
        cast.cumWeight.push_back(sum);
        if (cast.people[i].weight > 0)
            cast.sellers.push_back(int(i));
    }
    cast.totalWeight = sum;
    return cast;
}

struct Month {
    int weight = 100;
    QString ym;
    std::vector<QString> dates; // one YYYYMMDD text per day
};

struct DocLine {
    int qty = 0;
    qint64 amount = 0; // cents
    qint64 cost = 0;   // cents
};

struct Doc {
    int month = 0;
    int day = 1;
    int dept = 0;
    int customer = 0;
    int person = 0;
    int seq = 0;
    bool copy = false; // a mirror's repeat of the previous document
    int lineCount = 0;
    std::array<DocLine, kMaxDocLines> lines;
};

struct Plan {
    quint64 seed = 1;
    QString password;
    int passwordIterations = PasswordHash::DefaultIterations;
    qint64 sales = 0;
    qint64 returns = 0;
    qint64 stock = 0;
    qint64 issueTarget = 0;   // "33" lines
    qint64 receiptTarget = 0; // "34" lines
    Cast cast;
    std::vector<Month> months;
    std::vector<qint64> salesPerMonth;
    std::vector<qint64> returnsPerMonth;
    std::vector<qint64> productPrice; // cents
    QStringList depts;
    QStringList customers;

    bool partTimeActive(int month) const { return month % 3 != 2 && month != int(months.size()) - 1; }
};

// Apportions total over the months by weight; the parts add up exactly.
std::vector<qint64> spread(qint64 total, const std::vector<Month> &months)
{
    qint64 weightSum = 0;
    for (const Month &m : months)
        weightSum += m.weight;
    std::vector<qint64> parts;
    qint64 cum = 0;
    qint64 given = 0;
    for (const Month &m : months) {
        cum += m.weight;
        const qint64 upTo = total * cum / weightSum;
        parts.push_back(upTo - given);
        given = upTo;
    }
    return parts;
}

bool makePlan(const DemoOptions &o, Plan *plan, QString *error)
{
    auto count = [&](qint64 value, qint64 fallback, const char *what, qint64 *out) {
        const qint64 v = value == -1 ? fallback : value;
        if (v < 0 || v > kMaxLines) {
            *error = QStringLiteral("%1 must be between 0 and %2, not %3")
                         .arg(QLatin1String(what))
                         .arg(kMaxLines)
                         .arg(value);
            return false;
        }
        *out = v;
        return true;
    };
    if (!o.password.isEmpty() && (o.passwordIterations < 1 || o.passwordIterations > 10000000)) {
        *error = QStringLiteral("password iterations must be between 1 and 10000000, not %1").arg(o.passwordIterations);
        return false;
    }
    if (o.salesLines < 0 || o.salesLines > kMaxLines) {
        *error =
            QStringLiteral("sales lines must be between 0 and %1, not %2").arg(kMaxLines).arg(o.salesLines);
        return false;
    }
    plan->sales = o.salesLines;
    if (!count(o.stockLines, o.salesLines, "stock lines", &plan->stock)
        || !count(o.returnLines, o.salesLines / 10, "return lines", &plan->returns))
        return false;
    if (o.months < 1 || o.months > 1200) {
        *error = QStringLiteral("months must be between 1 and 1200, not %1").arg(o.months);
        return false;
    }
    int endYear = 0;
    int endMonth = 0;
    if (o.endYearMonth == 0) {
        const QDate today = QDate::currentDate();
        endYear = today.year();
        endMonth = today.month();
    } else {
        endYear = o.endYearMonth / 100;
        endMonth = o.endYearMonth % 100;
    }
    const int firstIndex = endYear * 12 + endMonth - 1 - (o.months - 1);
    if (endMonth < 1 || endMonth > 12 || endYear > 9999 || firstIndex < 1000 * 12) {
        *error = QStringLiteral("the period of %1 months ending %2 is not made of valid year-months")
                     .arg(o.months)
                     .arg(o.endYearMonth);
        return false;
    }
    plan->seed = o.seed;
    plan->password = o.password;
    plan->passwordIterations = o.passwordIterations;

    // Growth over the period and a seasonal swing (slow February, busy year end).
    static constexpr std::array<int, 12> season = {10, -25, 0, 5, 10, 20, 0, 0, 15, 20, 30, 45};
    for (int i = 0; i < o.months; ++i) {
        const int year = (firstIndex + i) / 12;
        const int month = (firstIndex + i) % 12 + 1;
        Month m;
        m.weight = 100 + 3 * i + season[size_t(month - 1)];
        m.ym = QStringLiteral("%1%2").arg(year, 4, 10, QLatin1Char('0')).arg(month, 2, 10, QLatin1Char('0'));
        const int days = QDate(year, month, 1).daysInMonth();
        for (int d = 1; d <= days; ++d)
            m.dates.push_back(m.ym + QStringLiteral("%1").arg(d, 2, 10, QLatin1Char('0')));
        plan->months.push_back(std::move(m));
    }
    plan->salesPerMonth = spread(plan->sales, plan->months);
    plan->returnsPerMonth = spread(plan->returns, plan->months);

    // Most stock lines follow the sales and returns; a twentieth are purchase
    // receipts and transfers, which carry salesperson codes but must not count.
    const qint64 following = plan->stock - plan->stock / 20;
    if (plan->sales + plan->returns > 0) {
        plan->receiptTarget =
            std::min(plan->returns, following * plan->returns / (plan->sales + plan->returns));
        plan->issueTarget = std::min(plan->sales, following - plan->receiptTarget);
    }

    plan->cast = makeCast();
    Rng rng(o.seed, 7);
    for (int i = 0; i < kProducts; ++i)
        plan->productPrice.push_back(qint64(rng.between(1, 60)) * rng.between(1, 40) * 100 + rng.below(100));
    for (int d = 1; d <= kDepartments; ++d)
        plan->depts << QStringLiteral("D%1").arg(d, 2, 10, QLatin1Char('0'));
    for (int c = 1; c <= kCustomers; ++c)
        plan->customers << QStringLiteral("C%1").arg(c, 4, 10, QLatin1Char('0'));
    return true;
}

// Amounts of mirrored documents are whole quarters, which doubles hold
// exactly: their sums then agree to the last bit whatever order an engine
// adds them in.
qint64 toQuarters(qint64 cents)
{
    return std::max<qint64>(25, (cents + 12) / 25 * 25);
}

DocLine makeLine(Rng &rng, const Plan &plan, const Person &p, bool small, bool quarters)
{
    DocLine line;
    const qint64 price = plan.productPrice[rng.below(kProducts)];
    if (small)
        line.qty = rng.between(1, 6);
    else
        line.qty = rng.percent(p.bulkPct) ? rng.between(11, 120) : rng.between(1, 10);
    line.amount = line.qty * price * p.pricePct / 100;
    line.cost = line.qty * price * p.costPct / 100;
    if (quarters) {
        line.amount = toQuarters(line.amount);
        line.cost = toQuarters(line.cost);
    }
    return line;
}

// Walks the documents of one kind (sales or returns) month by month, each
// mirrored document followed at once by its copy. The stream is a function of
// the plan alone, so the stock pass can walk it again instead of storing it.
template <typename Visit> void forEachDoc(const Plan &plan, bool returns, Visit &&visit)
{
    Rng rng(plan.seed, returns ? 2 : 1);
    const Cast &cast = plan.cast;
    const std::vector<qint64> &perMonth = returns ? plan.returnsPerMonth : plan.salesPerMonth;
    qint64 docIndex = 0;
    size_t rollCall = 0;
    for (int m = 0; m < int(plan.months.size()); ++m) {
        const qint64 count = perMonth[size_t(m)];
        const qint64 days = qint64(plan.months[size_t(m)].dates.size());
        const bool partTimeSells = plan.partTimeActive(m);
        qint64 pos = 0;
        int seq = 0;
        bool first = true;
        while (pos < count) {
            const qint64 left = count - pos;
            auto fits = [&](int who) {
                if (who == cast.partTime && !partTimeSells && !returns)
                    return false;
                return cast.people[size_t(who)].mirror < 0 || left >= 2;
            };
            int who = -1;
            if (returns && first && !partTimeSells) {
                // Returns in a month without sales for the part-timer.
                who = cast.partTime;
            } else if (!returns && docIndex++ % kRollCallEvery == 0) {
                const int candidate = cast.sellers[size_t(rollCall++ % cast.sellers.size())];
                if (fits(candidate))
                    who = candidate;
            }
            while (who < 0) {
                const int candidate = cast.pick(rng);
                if (fits(candidate))
                    who = candidate;
            }
            first = false;
            const Person &p = cast.people[size_t(who)];
            const bool mirrored = p.mirror >= 0;
            Doc doc;
            doc.month = m;
            doc.day = 1 + int(pos * days / count);
            doc.person = who;
            doc.dept = rng.percent(8) ? int(rng.below(kDepartments)) : p.dept;
            doc.customer = int(rng.below(kCustomers));
            doc.seq = ++seq;
            const qint64 room = mirrored ? left / 2 : left;
            doc.lineCount =
                int(std::min<qint64>(returns ? rng.between(1, 2) : rng.between(1, kMaxDocLines), room));
            for (int j = 0; j < doc.lineCount; ++j)
                doc.lines[size_t(j)] = makeLine(rng, plan, p, returns, mirrored);
            visit(doc);
            pos += doc.lineCount;
            if (mirrored) {
                Doc copy = doc;
                copy.person = p.mirror;
                copy.seq = ++seq;
                copy.copy = true;
                visit(copy);
                pos += copy.lineCount;
            }
        }
    }
}

QString docNumber(const char *prefix, const Plan &plan, int month, int seq)
{
    return QLatin1String(prefix) + plan.months[size_t(month)].ym
           + QStringLiteral("%1").arg(seq, 6, 10, QLatin1Char('0'));
}

using CompanySchema::Column;
using CompanySchema::Table;

// Bulk insert in one of two shapes, both with bound values. SQLite: a
// multi-row VALUES list of positional parameters, prepared once per batch
// size. PostgreSQL: one array parameter per column, unnested by the server;
// it parses a few long array texts far faster than thousands of parameters.
class BulkInsert
{
public:
    BulkInsert(const QSqlDatabase &db, DemoEngine engine, const Table &table, int rowsPerStatement)
        : m_db(db), m_arrays(engine == DemoEngine::PostgreSQL), m_table(table),
          m_columns(int(table.columns.size())), m_batch(rowsPerStatement), m_full(db)
    {
        if (m_arrays)
            m_arrayTexts.resize(size_t(m_columns));
    }

    template <typename... V> bool add(const V &...values)
    {
        static_assert(sizeof...(V) > 0);
        Q_ASSERT(int(sizeof...(V)) == m_columns);
        if (!m_prepared) {
            if (!prepare(m_full, m_arrays ? 0 : m_batch))
                return false;
            m_prepared = true;
        }
        if (m_arrays) {
            size_t column = 0;
            (appendElement(m_arrayTexts[column++], values), ...);
        } else {
            // Straight into the full-batch statement; finish() moves a last,
            // partial batch to a statement of its own size.
            int position = m_rows * m_columns;
            (m_full.bindValue(position++, QVariant(values)), ...);
        }
        if (++m_rows < m_batch)
            return true;
        return flush();
    }

    bool finish()
    {
        if (m_rows == 0)
            return true;
        if (m_arrays)
            return flush();
        QSqlQuery tail(m_db);
        if (!prepare(tail, m_rows))
            return false;
        for (int i = 0; i < m_rows * m_columns; ++i)
            tail.bindValue(i, m_full.boundValue(i));
        m_rows = 0;
        return exec(tail);
    }

    QString error() const { return m_error; }

private:
    static void appendElement(QString &array, const QString &value)
    {
        array += array.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        array += QLatin1Char('"');
        for (QChar c : value) {
            if (c == u'"' || c == u'\\')
                array += QLatin1Char('\\');
            array += c;
        }
        array += QLatin1Char('"');
    }
    static void appendElement(QString &array, qint64 value)
    {
        array += array.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        array += QString::number(value);
    }
    static void appendElement(QString &array, int value) { appendElement(array, qint64(value)); }
    // The shortest text that reads back as the same double: an amount of
    // cents as its decimal, which a numeric column holds exactly.
    static void appendElement(QString &array, double value)
    {
        array += array.isEmpty() ? QLatin1Char('{') : QLatin1Char(',');
        array += QString::number(value, 'g', QLocale::FloatingPointShortest);
    }

    static QString sqlType(const Column &c)
    {
        const QLatin1String type(c.type);
        if (type == QLatin1String("text"))
            return QStringLiteral("text");
        if (type == QLatin1String("integer"))
            return QStringLiteral("integer");
        return QStringLiteral("numeric");
    }

    bool prepare(QSqlQuery &q, int rows)
    {
        QStringList names;
        for (const Column &c : m_table.columns)
            names << QLatin1String(c.name);
        QString sql = QStringLiteral("INSERT INTO %1 (%2) ")
                          .arg(QLatin1String(m_table.name), names.join(QLatin1Char(',')));
        if (m_arrays) {
            QStringList arrays;
            for (const Column &c : m_table.columns)
                arrays << QStringLiteral("?::%1[]").arg(sqlType(c));
            sql += QStringLiteral("SELECT * FROM unnest(%1)").arg(arrays.join(QLatin1Char(',')));
        } else {
            QString one = QStringLiteral("(?");
            for (int i = 1; i < m_columns; ++i)
                one += QStringLiteral(",?");
            one += QLatin1Char(')');
            sql += QStringLiteral("VALUES ");
            sql.reserve(sql.size() + rows * (one.size() + 1));
            for (int r = 0; r < rows; ++r) {
                if (r)
                    sql += QLatin1Char(',');
                sql += one;
            }
        }
        if (!q.prepare(sql)) {
            m_error = QStringLiteral("cannot prepare the insert into %1: %2")
                          .arg(QLatin1String(m_table.name), q.lastError().text());
            return false;
        }
        return true;
    }

    bool flush()
    {
        if (m_arrays) {
            for (size_t i = 0; i < m_arrayTexts.size(); ++i) {
                m_arrayTexts[i] += QLatin1Char('}');
                m_full.bindValue(int(i), m_arrayTexts[i]);
                m_arrayTexts[i].clear();
            }
        }
        m_rows = 0;
        return exec(m_full);
    }

    bool exec(QSqlQuery &q)
    {
        if (q.exec())
            return true;
        m_error = QStringLiteral("cannot insert into %1: %2")
                      .arg(QLatin1String(m_table.name), q.lastError().text());
        return false;
    }

    QSqlDatabase m_db;
    bool m_arrays;
    const Table &m_table;
    int m_columns;
    int m_batch;
    QSqlQuery m_full;
    bool m_prepared = false;
    int m_rows = 0;
    std::vector<QString> m_arrayTexts;
    QString m_error;
};

// The rows of a line table: into the company's database, or each into the
// shard that holds its salesperson's part.
class LineInsert
{
public:
    LineInsert(const std::vector<QSqlDatabase> &parts, DemoEngine engine, const Table &table, int rowsPerStatement,
               const QHash<QString, int> *route)
        : m_route(route)
    {
        for (const QSqlDatabase &db : parts)
            m_parts.push_back(std::make_unique<BulkInsert>(db, engine, table, rowsPerStatement));
    }

    template <typename... V> bool add(const QString &person, const V &...values)
    {
        const int part = m_route ? m_route->value(person, -1) : 0;
        if (part < 0 || part >= int(m_parts.size())) {
            m_error = QStringLiteral("no shard holds the lines of salesperson %1").arg(person);
            return false;
        }
        if (m_parts[size_t(part)]->add(values...))
            return true;
        m_error = m_parts[size_t(part)]->error();
        return false;
    }

    bool finish()
    {
        for (const auto &part : m_parts)
            if (!part->finish()) {
                m_error = part->error();
                return false;
            }
        return true;
    }

    QString error() const { return m_error; }

private:
    std::vector<std::unique_ptr<BulkInsert>> m_parts;
    const QHash<QString, int> *m_route;
    QString m_error;
};

const Table &table(const char *name)
{
    const Table *t = CompanySchema::table(QLatin1String(name));
    Q_ASSERT(t);
    return *t;
}

class Loader
{
public:
    Loader(QSqlDatabase db, DemoEngine engine, const Plan &plan, const DemoProgress &progress,
           const std::vector<DemoShard> &shards)
        : m_db(std::move(db)), m_engine(engine), m_plan(plan), m_progress(progress), m_shards(shards)
    {}

    bool run(QString *error)
    {
        const bool ok = createTables() && loadEmployees() && loadHostTables() && loadSales() && loadReturns()
                        && loadStock() && createIndexes();
        if (!ok)
            *error = m_error;
        return ok;
    }

private:
    // Rows per statement: SQLite gains nothing past a few dozen; PostgreSQL
    // pays a round trip per statement, and a few thousand rows keep its
    // array texts at a few hundred kilobytes.
    int batchRows() const { return m_engine == DemoEngine::SQLite ? 64 : 5000; }

    void report(const QString &stage, qint64 done, qint64 total)
    {
        if (m_progress)
            m_progress(stage, done, total);
    }

    bool exec(const QString &sql) { return exec(m_db, sql); }

    bool exec(QSqlDatabase db, const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            m_error = QStringLiteral("%1: %2").arg(sql, q.lastError().text());
            if (db.connectionName() != m_db.connectionName())
                m_error = QStringLiteral("shard %1: ").arg(db.databaseName()) + m_error;
            return false;
        }
        return true;
    }

    template <typename Insert> bool finish(Insert &insert)
    {
        if (!insert.finish()) {
            m_error = insert.error();
            return false;
        }
        return true;
    }

    bool sharded() const { return !m_shards.empty(); }

    // The line tables' inserts: into the company's database, or over the shards.
    LineInsert lineInsert(const Table &t)
    {
        std::vector<QSqlDatabase> parts;
        if (sharded())
            for (const DemoShard &s : m_shards)
                parts.push_back(s.db);
        else
            parts.push_back(m_db);
        return LineInsert(parts, m_engine, t, batchRows(), sharded() ? &m_route : nullptr);
    }

    static QString literal(const QString &value) { return QuotedSQL(value, SqlLiterals::PostgreSQL); }

    // The foreign servers, the shards' tables, the partitioned tables over
    // them, and which shard holds each salesperson's lines.
    bool layOutShards()
    {
        const int count = int(m_shards.size());
        if (!exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS postgres_fdw")))
            return false;
        QString ownUser;
        {
            QSqlQuery q(m_db);
            if (!q.exec(QStringLiteral("SELECT current_user")) || !q.next()) {
                m_error = QStringLiteral("cannot read the current user: %1").arg(q.lastError().text());
                return false;
            }
            ownUser = q.value(0).toString();
        }
        for (int i = 0; i < count; ++i) {
            const DemoShard &shard = m_shards[size_t(i)];
            const QString server = QStringLiteral("shard%1").arg(i + 1);
            // Asynchronous: the shards' scans of one statement run at once.
            // citext shipped: the codes' comparisons and grouping run on the
            // shards, as the aggregates do. Raw lines, where they are
            // shipped, come 10,000 a round trip instead of 100.
            QStringList options = {QStringLiteral("dbname ") + literal(shard.database),
                                   QStringLiteral("async_capable 'true'"), QStringLiteral("extensions 'citext'"),
                                   QStringLiteral("fetch_size '10000'")};
            if (!shard.host.isEmpty())
                options << QStringLiteral("host ") + literal(shard.host);
            if (shard.port > 0)
                options << QStringLiteral("port ") + literal(QString::number(shard.port));
            if (!exec(QStringLiteral("CREATE SERVER %1 FOREIGN DATA WRAPPER postgres_fdw OPTIONS (%2)")
                          .arg(server, options.join(QStringLiteral(", ")))))
                return false;
            // No password here: the catalogue would keep it in the clear.
            if (!exec(QStringLiteral("CREATE USER MAPPING FOR CURRENT_USER SERVER %1 OPTIONS (user %2)")
                          .arg(server, literal(shard.user.isEmpty() ? ownUser : shard.user))))
                return false;
            for (const QString &sql : CompanySchema::prepareStatements(m_engine))
                if (!exec(shard.db, sql))
                    return false;
            for (const Table &t : CompanySchema::tables())
                if (CompanySchema::isLineTable(t) && !exec(shard.db, CompanySchema::createTableStatement(t, m_engine)))
                    return false;
        }
        for (const Table &t : CompanySchema::tables()) {
            if (!CompanySchema::isLineTable(t))
                continue;
            if (!exec(CompanySchema::partitionedTableStatement(t)))
                return false;
            for (int i = 0; i < count; ++i)
                if (!exec(CompanySchema::foreignPartitionStatement(t, count, i, QStringLiteral("shard%1").arg(i + 1))))
                    return false;
        }
        // The three tables share the key's type and the modulus, so a
        // salesperson's lines lie in the same partition of each.
        for (const Person &p : m_plan.cast.people) {
            QSqlQuery q(m_db);
            const QString sql = QStringLiteral("SELECT r FROM generate_series(0, %1) r "
                                               "WHERE satisfies_hash_partition('jskkea'::regclass, %2, r, %3::citext)")
                                    .arg(count - 1)
                                    .arg(count)
                                    .arg(literal(p.code));
            if (!q.exec(sql) || !q.next()) {
                m_error = QStringLiteral("cannot tell the partition of %1: %2").arg(p.code, q.lastError().text());
                return false;
            }
            m_route.insert(p.code, q.value(0).toInt());
        }
        return true;
    }

    bool createTables()
    {
        const std::vector<Table> &all = CompanySchema::tables();
        const qint64 total = qint64(all.size());
        report(QStringLiteral("tables"), 0, total);
        qint64 done = 0;
        for (const QString &sql : CompanySchema::prepareStatements(m_engine))
            if (!exec(sql))
                return false;
        for (const Table &t : all) {
            if (sharded() && CompanySchema::isLineTable(t))
                continue;
            if (!exec(CompanySchema::createTableStatement(t, m_engine)))
                return false;
            report(QStringLiteral("tables"), ++done, total);
        }
        if (sharded()) {
            if (!layOutShards())
                return false;
            report(QStringLiteral("tables"), total, total);
        }
        return true;
    }

    bool loadEmployees()
    {
        const QString stage = QStringLiteral("QAVDBA");
        report(stage, 0, kEmployees);
        BulkInsert insert(m_db, m_engine, table("QAVDBA"), kEmployees);
        for (const Person &p : m_plan.cast.people) {
            if (p.inRoster && !insert.add(p.code, p.name, m_plan.depts.at(p.dept))) {
                m_error = insert.error();
                return false;
            }
        }
        if (!finish(insert))
            return false;
        report(stage, kEmployees, kEmployees);
        return true;
    }

    bool loadHostTables()
    {
        struct Param {
            const char *key;
            QString value;
        };
        // CAA006 other than "F": the amount basis reads "本币金额" until the
        // parameter is changed to "F".
        const std::vector<Param> params = {{"CAA006", QStringLiteral("T")},
                                           {"CAA010", QStringLiteral("2")},
                                           {"CAA013", QStringLiteral("2")},
                                           {"COMPANYNAME", QStringLiteral("示范贸易有限公司")}};
        const qint64 rightRows = 3 * 2;
        report(QStringLiteral("SYSPARAM"), 0, qint64(params.size()));
        BulkInsert paramInsert(m_db, m_engine, table("SYSPARAM"), 1);
        for (const Param &p : params)
            if (!paramInsert.add(QString::fromLatin1(p.key), p.value)) {
                m_error = paramInsert.error();
                return false;
            }
        report(QStringLiteral("SYSPARAM"), qint64(params.size()), qint64(params.size()));

        // admin may do everything, delivering for others too; clerk has the
        // grid but not the chart;
        // viewer neither (preview, print, export and cost figures only).
        struct DemoUser {
            const char *id;
            QString name;
            int flags;
            int allRights;
        };
        const std::vector<DemoUser> users = {{"admin", QStringLiteral("系统管理员"), 0xFF, 1},
                                             {"clerk", QStringLiteral("销售文员"), 0x3F, 0},
                                             {"viewer", QStringLiteral("查询员"), 0x17, 1}};
        const qint64 userCount = qint64(users.size());
        report(QStringLiteral("SYSUSER"), 0, userCount);
        BulkInsert userInsert(m_db, m_engine, table("SYSUSER"), 1);
        // The salts come from the seed, so the same options still give the
        // same file; without a password no one can sign in.
        Rng saltRng(m_plan.seed, 11);
        for (const DemoUser &u : users) {
            QByteArray salt(16, Qt::Uninitialized);
            for (int i = 0; i < salt.size(); i += 8)
                qToLittleEndian(saltRng.next(), salt.data() + i);
            const QString digest = m_plan.password.isEmpty()
                                       ? QStringLiteral("")
                                       : PasswordHash::make(m_plan.password, m_plan.passwordIterations, salt);
            if (!userInsert.add(QString::fromLatin1(u.id), u.name, u.flags, u.allRights, digest)) {
                m_error = userInsert.error();
                return false;
            }
        }
        report(QStringLiteral("SYSUSER"), userCount, userCount);

        // The clerk sees departments D01 and D02 of the three line tables.
        report(QStringLiteral("SYSRIGHT"), 0, rightRows);
        BulkInsert rightInsert(m_db, m_engine, table("SYSRIGHT"), 1);
        const std::array<std::pair<const char *, const char *>, 3> fields = {
            {{"JSKKEA", "KEA004"}, {"JSKKFA", "KFA004"}, {"JSKLNA", "LNA018"}}};
        for (const auto &[tableName, field] : fields)
            for (int d = 0; d < 2; ++d)
                if (!rightInsert.add(QStringLiteral("clerk"), QString::fromLatin1(tableName),
                                     QString::fromLatin1(field), m_plan.depts.at(d))) {
                    m_error = rightInsert.error();
                    return false;
                }
        report(QStringLiteral("SYSRIGHT"), rightRows, rightRows);
        return true;
    }

    // Sales and returns have the same columns; only the table differs.
    bool loadLines(bool returns)
    {
        const Table &t = table(returns ? "JSKKFA" : "JSKKEA");
        const QString stage = QLatin1String(t.name);
        const qint64 total = returns ? m_plan.returns : m_plan.sales;
        const char *prefix = returns ? "TH" : "XS";
        report(stage, 0, total);
        LineInsert insert = lineInsert(t);
        qint64 done = 0;
        bool ok = true;
        forEachDoc(m_plan, returns, [&](const Doc &doc) {
            if (!ok)
                return;
            const QString number = docNumber(prefix, m_plan, doc.month, doc.seq);
            const QString &date = m_plan.months[size_t(doc.month)].dates[size_t(doc.day - 1)];
            const QString &dept = m_plan.depts.at(doc.dept);
            const QString &customer = m_plan.customers.at(doc.customer);
            const QString &person = m_plan.cast.people[size_t(doc.person)].code;
            for (int j = 0; j < doc.lineCount && ok; ++j) {
                ok = insert.add(person, number, j + 1, date, dept, customer, person,
                                double(doc.lines[size_t(j)].amount) / 100.0);
                if (++done % kProgressStep == 0)
                    report(stage, done, total);
            }
        });
        if (!ok) {
            m_error = insert.error();
            return false;
        }
        if (!finish(insert))
            return false;
        report(stage, total, total);
        return true;
    }

    bool loadSales() { return loadLines(false); }
    bool loadReturns() { return loadLines(true); }

    // Issues ("33", factor -1) follow the sales lines and receipts ("34", +1)
    // the returns, as many as the targets allow, spread evenly; a mirrored
    // document and its copy always get the same stock lines. Purchase receipts
    // ("11") and transfers ("21") fill the rest.
    bool loadStock()
    {
        const Table &t = table("JSKLNA");
        const QString stage = QLatin1String(t.name);
        const qint64 total = m_plan.stock;
        report(stage, 0, total);
        LineInsert insert = lineInsert(t);
        qint64 done = 0;
        bool ok = true;
        auto add = [&](const QString &type, const QString &number, int line, const QString &date, double qty,
                       qint64 cost, int factor, const QString &dept, const QString &person) {
            if (!ok)
                return;
            ok = insert.add(person, type, number, line, date, qty, double(cost) / 100.0, factor, dept, person);
            if (++done % kProgressStep == 0)
                report(stage, done, total);
        };

        for (const bool returns : {false, true}) {
            const qint64 sourceLines = returns ? m_plan.returns : m_plan.sales;
            const qint64 target = returns ? m_plan.receiptTarget : m_plan.issueTarget;
            if (target == 0)
                continue;
            const QString type = returns ? QStringLiteral("34") : QStringLiteral("33");
            const char *prefix = returns ? "RK" : "CK";
            const int factor = returns ? 1 : -1;
            auto dueBy = [&](qint64 lineIndex) { return (lineIndex + 1) * target / sourceLines; };
            qint64 index = 0;
            qint64 emitted = 0;
            quint32 copyMask = 0;
            forEachDoc(m_plan, returns, [&](const Doc &doc) {
                const QString number = docNumber(prefix, m_plan, doc.month, doc.seq);
                const QString &date = m_plan.months[size_t(doc.month)].dates[size_t(doc.day - 1)];
                const QString &dept = m_plan.depts.at(doc.dept);
                const Person &p = m_plan.cast.people[size_t(doc.person)];
                for (int j = 0; j < doc.lineCount; ++j) {
                    bool take = false;
                    if (doc.copy) {
                        take = copyMask & (1u << j);
                    } else if (p.mirror >= 0) {
                        take = emitted + 2 <= dueBy(index + doc.lineCount + j);
                        if (take) {
                            copyMask |= 1u << j;
                            emitted += 2;
                        } else {
                            copyMask &= ~(1u << j);
                        }
                    } else {
                        take = emitted < dueBy(index + j);
                        if (take)
                            ++emitted;
                    }
                    if (take) {
                        const DocLine &l = doc.lines[size_t(j)];
                        add(type, number, j + 1, date, double(l.qty), l.cost, factor, dept, p.code);
                    }
                }
                index += doc.lineCount;
            });
            if (!ok)
                break;
        }

        // Purchase receipts and transfers, spread over the period.
        Rng rng(m_plan.seed, 3);
        const int months = int(m_plan.months.size());
        const qint64 others = total - done;
        std::vector<int> purchaseSeq(size_t(months), 0);
        std::vector<int> transferSeq(size_t(months), 0);
        const QString purchase = QStringLiteral("11");
        const QString transfer = QStringLiteral("21");
        for (qint64 k = 0; k < others && ok;) {
            const int m = int(k * months / others);
            const Month &month = m_plan.months[size_t(m)];
            const QString &date = month.dates[rng.below(quint32(month.dates.size()))];
            const qint64 left = others - k;
            const Person &p = m_plan.cast.people[size_t(m_plan.cast.pick(rng))];
            if (left < 2 || rng.percent(60)) {
                const QString number = docNumber("CG", m_plan, m, ++purchaseSeq[size_t(m)]);
                const QString &dept = m_plan.depts.at(int(rng.below(kDepartments)));
                const int lines = int(std::min<qint64>(rng.between(1, 4), left));
                for (int j = 0; j < lines; ++j) {
                    const int qty = rng.between(10, 500);
                    add(purchase, number, j + 1, date, qty,
                        qty * m_plan.productPrice[rng.below(kProducts)] * 55 / 100, 1, dept, p.code);
                }
                k += lines;
            } else {
                const QString number = docNumber("DB", m_plan, m, ++transferSeq[size_t(m)]);
                const int from = int(rng.below(kDepartments));
                const int to = (from + 1 + int(rng.below(kDepartments - 1))) % kDepartments;
                const int qty = rng.between(5, 200);
                const qint64 cost = qty * m_plan.productPrice[rng.below(kProducts)] * 60 / 100;
                add(transfer, number, 1, date, qty, cost, -1, m_plan.depts.at(from), p.code);
                add(transfer, number, 2, date, qty, cost, 1, m_plan.depts.at(to), p.code);
                k += 2;
            }
        }
        if (!ok) {
            m_error = insert.error();
            return false;
        }
        if (!finish(insert))
            return false;
        report(stage, total, total);
        return true;
    }

    // PostgreSQL adds the keys after the load, which is faster than keeping
    // them up row by row; SQLite declared them with the tables.
    bool createIndexes()
    {
        // Sharded, the line tables' keys and indexes are the shards'.
        const CompanySchema::TableFilter own = [this](const Table &t) {
            return !sharded() || !CompanySchema::isLineTable(t);
        };
        const QStringList statements =
            CompanySchema::keyStatements(m_engine, own) + CompanySchema::indexStatements(own);
        const QStringList shardStatements =
            sharded() ? CompanySchema::keyStatements(m_engine, CompanySchema::isLineTable)
                            + CompanySchema::indexStatements(CompanySchema::isLineTable)
                      : QStringList();
        const qint64 total = qint64(statements.size()) + 1 + qint64(m_shards.size()) * (shardStatements.size() + 1);
        qint64 done = 0;
        const QString stage = QStringLiteral("indexes");
        report(stage, 0, total);
        for (const QString &sql : statements) {
            if (!exec(sql))
                return false;
            report(stage, ++done, total);
        }
        // Statistics, so that the planners pick the period indexes from the
        // start. Sharded, the coordinator's partitioned tables wait for the
        // shards to commit (their statistics are the shards' lines).
        QStringList ownTables;
        for (const Table &t : CompanySchema::tables())
            if (!sharded() || !CompanySchema::isLineTable(t))
                ownTables << QLatin1String(t.name);
        if (!exec(sharded() ? QStringLiteral("ANALYZE ") + ownTables.join(QStringLiteral(", ")) : QStringLiteral("ANALYZE")))
            return false;
        report(stage, ++done, total);
        for (const DemoShard &shard : m_shards) {
            for (const QString &sql : shardStatements + QStringList{QStringLiteral("ANALYZE")}) {
                if (!exec(shard.db, sql))
                    return false;
                report(stage, ++done, total);
            }
        }
        return true;
    }

    QSqlDatabase m_db;
    DemoEngine m_engine;
    const Plan &m_plan;
    const DemoProgress &m_progress;
    const std::vector<DemoShard> &m_shards;
    QHash<QString, int> m_route;   // salesperson code -> shard, when sharded
    QString m_error;
};

bool setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// Single-value pragma, read so that the connection can be given back as it was.
QString pragma(QSqlDatabase &db, const char *name)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA %1").arg(QLatin1String(name))) && q.next())
        return q.value(0).toString();
    return {};
}

} // namespace

bool createDemoDatabase(QSqlDatabase db, DemoEngine engine, const DemoOptions &options, QString *error,
                        const DemoProgress &progress, const std::vector<DemoShard> &shards)
{
    if (!db.isOpen())
        return setError(error, QStringLiteral("the database is not open"));
    Plan plan;
    QString planError;
    if (!makePlan(options, &plan, &planError))
        return setError(error, planError);

    QSet<QString> existing;
    for (const QString &name : db.tables(QSql::Tables))
        existing.insert(name.toUpper());
    for (const Table &t : CompanySchema::tables())
        if (existing.contains(QLatin1String(t.name)))
            return setError(
                error, QStringLiteral("the database already holds a table %1").arg(QLatin1String(t.name)));

    const bool sqlite = engine == DemoEngine::SQLite;
    if (!shards.empty() && sqlite)
        return setError(error, QStringLiteral("a company over shards is made on PostgreSQL servers"));
    for (const DemoShard &shard : shards) {
        if (!shard.db.isOpen())
            return setError(error, QStringLiteral("the shard %1 is not open").arg(shard.database));
        for (const QString &name : shard.db.tables(QSql::Tables)) {
            const Table *t = CompanySchema::table(name);
            if (t && CompanySchema::isLineTable(*t))
                return setError(error, QStringLiteral("the shard %1 already holds a table %2")
                                           .arg(shard.database, QLatin1String(t->name)));
        }
    }
    auto run = [&](const QString &sql) {
        QSqlQuery q(db);
        if (!q.exec(sql))
            return setError(error, QStringLiteral("%1: %2").arg(sql, q.lastError().text()));
        return true;
    };

    // A fixed page layout keeps the file byte-identical from run to run; the
    // load itself runs without journal and syncs (a failed load is discarded
    // anyway), and the connection's own settings come back afterwards.
    QString journal, synchronous, cacheSize, tempStore;
    if (sqlite) {
        journal = pragma(db, "journal_mode");
        synchronous = pragma(db, "synchronous");
        cacheSize = pragma(db, "cache_size");
        tempStore = pragma(db, "temp_store");
        for (const char *setting :
             {"page_size = 4096", "auto_vacuum = NONE", "encoding = 'UTF-8'", "journal_mode = OFF",
              "synchronous = OFF", "cache_size = -131072", "temp_store = MEMORY"})
            if (!run(QStringLiteral("PRAGMA %1").arg(QLatin1String(setting))))
                return false;
    }
    auto restore = [&] {
        if (!sqlite)
            return true;
        bool ok = true;
        if (!journal.isEmpty())
            ok = run(QStringLiteral("PRAGMA journal_mode = %1").arg(journal)) && ok;
        if (!synchronous.isEmpty())
            ok = run(QStringLiteral("PRAGMA synchronous = %1").arg(synchronous)) && ok;
        if (!cacheSize.isEmpty())
            ok = run(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize)) && ok;
        if (!tempStore.isEmpty())
            ok = run(QStringLiteral("PRAGMA temp_store = %1").arg(tempStore)) && ok;
        return ok;
    };

    if (!db.transaction()) {
        setError(error, QStringLiteral("cannot begin a transaction: %1").arg(db.lastError().text()));
        restore();
        return false;
    }
    // The shards' transactions, each on its own server, beside the company's.
    std::vector<QSqlDatabase> open;
    const auto rollBack = [&] {
        for (QSqlDatabase &shard : open)
            shard.rollback();
        db.rollback();
    };
    for (const DemoShard &shard : shards) {
        QSqlDatabase shardDb = shard.db;
        if (!shardDb.transaction()) {
            setError(error, QStringLiteral("cannot begin a transaction on the shard %1: %2")
                                .arg(shard.database, shardDb.lastError().text()));
            rollBack();
            return false;
        }
        open.push_back(shardDb);
    }
    // PostgreSQL: settings for this transaction only; the index builds are
    // the slow part after the rows.
    if (!sqlite) {
        std::vector<QSqlDatabase> servers{db};
        servers.insert(servers.end(), open.begin(), open.end());
        for (QSqlDatabase &server : servers) {
            for (const char *setting : {"synchronous_commit = off", "maintenance_work_mem = '256MB'"}) {
                QSqlQuery q(server);
                if (!q.exec(QStringLiteral("SET LOCAL %1").arg(QLatin1String(setting)))) {
                    setError(error, q.lastError().text());
                    rollBack();
                    return false;
                }
            }
        }
    }
    Loader loader(db, engine, plan, progress, shards);
    QString loadError;
    if (!loader.run(&loadError)) {
        rollBack();
        restore();
        return setError(error, loadError);
    }
    // The shards first: a company whose coordinator commits without its
    // lines would look whole. What is committed stays, and is named.
    QStringList committed;
    for (size_t i = 0; i < open.size(); ++i) {
        if (!open[i].commit()) {
            setError(error, QStringLiteral("cannot commit the lines on the shard %1: %2%3")
                                .arg(shards[i].database, open[i].lastError().text(),
                                     committed.isEmpty() ? QString()
                                                         : QStringLiteral(" (the shards %1 keep their lines)")
                                                               .arg(committed.join(QStringLiteral(", ")))));
            for (size_t j = i; j < open.size(); ++j)
                open[j].rollback();
            db.rollback();
            return false;
        }
        committed << shards[i].database;
    }
    if (!db.commit()) {
        setError(error, QStringLiteral("cannot commit the demo data: %1%2")
                            .arg(db.lastError().text(),
                                 committed.isEmpty() ? QString()
                                                     : QStringLiteral(" (the shards %1 keep their lines)")
                                                           .arg(committed.join(QStringLiteral(", ")))));
        db.rollback();
        restore();
        return false;
    }
    // PostgreSQL reads a covering index alone only for pages its visibility
    // map knows as all-visible; a vacuum after the load marks them.
    for (QSqlDatabase shard : open) {
        QSqlQuery q(shard);
        if (!q.exec(QStringLiteral("VACUUM ANALYZE")))
            return setError(error, QStringLiteral("VACUUM ANALYZE on a shard: %1").arg(q.lastError().text()));
    }
    if (!sqlite && !run(QStringLiteral("VACUUM ANALYZE")))
        return false;
    // The coordinator reaches every shard with what it was given.
    for (size_t i = 0; i < shards.size(); ++i) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT 1 FROM JSKKEA_P%1 LIMIT 1").arg(i)))
            return setError(error, QStringLiteral("the company is made, but its server cannot read the shard %1: %2")
                                       .arg(shards[i].database, q.lastError().text()));
    }
    return restore();
}

bool createDemoSqliteFile(const QString &path, const DemoOptions &options, QString *error,
                          const DemoProgress &progress)
{
    // Creating the file exclusively is the refusal to overwrite, with no gap
    // between a check and the open in which another file could appear.
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                return setError(
                    error,
                    QStringLiteral("%1 already exists; the demo database is only written to a new file")
                        .arg(path));
            return setError(error, QStringLiteral("cannot create %1: %2").arg(path, file.errorString()));
        }
    }
    const QString connection =
        QStringLiteral("rpdemodb-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.isValid())
            setError(error, QStringLiteral("the SQLite driver is not available"));
        else if (!db.open())
            setError(error, QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text()));
        else
            ok = createDemoDatabase(db, DemoEngine::SQLite, options, error, progress);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        QFile::remove(path);
    return ok;
}
