#pragma once

// A `reporthost serve` child on a loopback port, with settings of its own,
// and a plain HTTP/1.1 client that asks it one request a connection.

#include "support/childprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <functional>

namespace ServeChild {

struct Reply
{
    int status = 0;   // 0: no whole answer in time
    QByteArray head;
    QByteArray body;
    QByteArray header(const QByteArray &name) const
    {
        for (const QByteArray &line : head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        return QByteArray();
    }
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

using Headers = QList<QPair<QByteArray, QByteArray>>;

// One request on a connection of its own, its answer read whole; from
// another loopback address where one is given.
inline Reply ask(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &body = {},
                 const Headers &headers = {}, int timeoutMs = 30000, const QHostAddress &from = QHostAddress())
{
    QTcpSocket s;
    if (!from.isNull() && !s.bind(from))
        return Reply();
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    Reply r;
    if (!s.waitForConnected(5000))
        return r;
    QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (const auto &[k, v] : headers)
        request += k + ": " + v + "\r\n";
    request += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    s.write(request);
    QByteArray got;
    QElapsedTimer t;
    t.start();
    static const QRegularExpression length(QStringLiteral("content-length: *(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    while (t.elapsed() < timeoutMs) {
        const qsizetype end = got.indexOf("\r\n\r\n");
        if (end >= 0) {
            r.head = got.left(end);
            const auto m = length.match(QString::fromLatin1(r.head));
            if (m.hasMatch() && got.size() - end - 4 >= m.captured(1).toLongLong()) {
                r.body = got.mid(end + 4, m.captured(1).toLongLong());
                r.status = r.head.mid(9, 3).toInt();
                return r;
            }
        }
        if (!s.waitForReadyRead(200) && s.state() != QAbstractSocket::ConnectedState)
            break;
        got += s.readAll();
    }
    if (got.startsWith("HTTP/1.1 "))
        r.status = got.mid(9, 3).toInt();
    return r;
}

// The first whole answer at the start of got, taken off it; false while
// it has not all come.
inline bool takeReply(QByteArray &got, Reply *r)
{
    const qsizetype end = got.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    r->head = got.left(end);
    const qsizetype length = r->header("Content-Length").toLongLong();
    if (got.size() < end + 4 + length)
        return false;
    r->status = r->head.mid(9, 3).toInt();
    r->body = got.mid(end + 4, length);
    got.remove(0, end + 4 + length);
    return true;
}

inline QByteArray signInBody(const QString &user, const QString &pw, const QJsonObject &more = {})
{
    QJsonObject o = more;
    o.insert(QStringLiteral("user"), user);
    o.insert(QStringLiteral("password"), pw);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

inline QByteArray runBody(const QString &output, const QJsonObject &conditions = {})
{
    return QJsonDocument(QJsonObject{{QStringLiteral("output"), output}, {QStringLiteral("conditions"), conditions}})
        .toJson(QJsonDocument::Compact);
}

// The demo company the server tests ask: its lines up to 2025/12, made
// alike each time, passwords of few iterations to sign in fast.
inline QStringList demoArguments(const QString &target, const QString &lines)
{
    return {QStringLiteral("demo-db"), target, QStringLiteral("--lines"), lines, QStringLiteral("--end"),
            QStringLiteral("202512"), QStringLiteral("--seed"), QStringLiteral("7"),
            QStringLiteral("--password-iterations"), QStringLiteral("1000")};
}

// A bearer token for user, "" when the sign-in failed.
inline QByteArray signIn(quint16 port, const QString &user, const QString &password)
{
    const Reply r = ask(port, "POST", "/api/v1/session",
                        QJsonDocument(QJsonObject{{QStringLiteral("user"), user}, {QStringLiteral("password"), password}})
                            .toJson());
    return r.status == 200 ? r.json().value(QStringLiteral("token")).toString().toLatin1() : QByteArray();
}

// What the sanitizers reported in the servers and their runners (whose
// stderr is the server's), which would otherwise pass unseen: a server is
// ended by a signal, and a runner that aborts is only started again.
inline QStringList &sanitizerFindings()
{
    static QStringList found;
    return found;
}

class Server
{
public:
    struct Start
    {
        QStringList settings;   // "[serve]" lines of its configuration
        QStringList options;    // more command-line options
        int workers = 2;
        // Its stderr goes to this file (the log and the port line then are not
        // read; the port is chosen here); "": read by the test.
        QString stderrFile;
        // Runs in the child before the program; its stderr is then not read either.
        std::function<void()> inChild;
        QProcessEnvironment env;   // empty: reporthostEnvironment's
    };

    // dir holds its configuration and private folders.
    bool start(const QString &db, const QString &dir, const QString &password, const Start &how, QString *error)
    {
        const QString config = QDir(dir).filePath(QStringLiteral("config/reporthost"));
        QDir().mkpath(config);
        QFile conf(QDir(config).filePath(QStringLiteral("reporthost.conf")));
        if (!conf.open(QIODevice::WriteOnly)) {
            *error = conf.errorString();
            return false;
        }
        conf.write("[serve]\n" + how.settings.join(u'\n').toUtf8() + '\n');
        conf.close();
        m_process.setProcessEnvironment(how.env.isEmpty() ? reporthostEnvironment(password, dir) : how.env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.setReadChannel(QProcess::StandardError);
        quint16 chosen = 0;
        if (how.inChild)
            m_process.setChildProcessModifier(how.inChild);
        if (!how.stderrFile.isEmpty())
            m_process.setStandardErrorFile(how.stderrFile);
        if (!how.stderrFile.isEmpty() || how.inChild) {
            // A free port, taken back a moment before the server listens on it.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0)) {
                *error = probe.errorString();
                return false;
            }
            chosen = probe.serverPort();
        }
        m_process.start(QStringLiteral(RP_REPORTHOST),
                        QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db, QStringLiteral("--listen"),
                                    QStringLiteral("127.0.0.1:%1").arg(chosen), QStringLiteral("--workers"),
                                    QString::number(how.workers)}
                            + how.options);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 30000 && m_process.state() != QProcess::NotRunning) {
            if (chosen) {
                QTcpSocket s;
                s.connectToHost(QStringLiteral("127.0.0.1"), chosen);
                if (s.waitForConnected(200)) {
                    port = chosen;
                    return true;
                }
                m_process.waitForFinished(100);
                continue;
            }
            m_process.waitForReadyRead(200);
            m_log += m_process.readAllStandardError();
            const auto m = QRegularExpression(QStringLiteral("listening on https?://127.0.0.1:(\\d+)/")).match(QString::fromUtf8(m_log));
            if (m.hasMatch()) {
                port = quint16(m.captured(1).toUInt());
                return true;
            }
        }
        *error = QStringLiteral("the server did not start: ") + QString::fromUtf8(m_log);
        return false;
    }
    QString log()
    {
        m_log += m_process.readAllStandardError();
        return QString::fromUtf8(m_log);
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Takes in what the server has logged so far, so that it never waits
    // on a full pipe while a test sends many requests.
    void drain()
    {
        m_process.waitForReadyRead(0);
        m_log += m_process.readAllStandardError();
    }
    qint64 pid() const { return m_process.processId(); }
    void signal(int which) { ::kill(pid_t(m_process.processId()), which); }
    // Its exit code once it ends within ms; -1 when it did not, or a signal ended it.
    int waitForExit(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (m_process.state() != QProcess::NotRunning && t.elapsed() < ms) {
            m_process.waitForFinished(100);
            m_log += m_process.readAllStandardError();
        }
        m_log += m_process.readAllStandardError();
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    // The processes the server started (its runners).
    QList<qint64> children() const
    {
        QList<qint64> pids;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(m_process.processId()));
        for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile list(tasks.filePath(task + QStringLiteral("/children")));
            if (list.open(QIODevice::ReadOnly))
                for (const QByteArray &pid : list.readAll().split(' '))
                    if (!pid.trimmed().isEmpty())
                        pids << pid.trimmed().toLongLong();
        }
        return pids;
    }
    // Resident memory in KiB, 0 when it cannot be read.
    qint64 residentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').first().toLongLong();
        return 0;
    }
    ~Server()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        const QString all = log();
        for (const QString &mark : {QStringLiteral("ERROR: AddressSanitizer"), QStringLiteral("ERROR: LeakSanitizer"),
                                    QStringLiteral("runtime error:")}) {
            const qsizetype at = all.indexOf(mark);
            if (at >= 0)
                sanitizerFindings() << all.mid(std::max<qsizetype>(0, at - 200), 3000);
        }
    }
    quint16 port = 0;

private:
    QProcess m_process;
    QByteArray m_log;
};

// True while pid is a runner of a serve process (its command line says so).
inline bool isRunner(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    return cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--runner");
}

} // namespace ServeChild
