#pragma once

// The HTTP side of reporthost serve, the one class that uses Qt HTTP Server
// (a technical preview in Qt 6.4, so a later Qt can replace it here alone).
// It parses requests and hands them on whole; answers go back later, in the
// order the requests came on their connection, whenever the caller has
// them. It keeps each connection within its limits: the size of a request,
// the time a request may take to arrive (a client that sends a byte a
// second is dropped), the time an answer may stand still because its client
// takes none of it (the same time: one whose disk filled, say, is dropped
// and the rest of its answer with it), the time an idle connection stays
// open, and the number of connections.

#include "core/reportfw_global.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>

class QSslConfiguration;
class QTcpSocket;

struct REPORTFW_EXPORT HttpRequest
{
    quint64 id = 0;            // answer it with this
    QByteArray method;         // "GET", "POST", ...
    QString path;              // decoded, without the query
    QUrlQuery query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QHostAddress peer;
    bool secure = false;       // came over TLS
    // The first header of that name (names ignore case); empty when none.
    QByteArray header(const QByteArray &name) const;
};

struct REPORTFW_EXPORT HttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    HttpResponse &add(const QByteArray &name, const QByteArray &value)
    {
        headers.append({name, value});
        return *this;
    }
};

class REPORTFW_EXPORT HttpFront : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qint64 maxRequestBytes = 256 * 1024;   // headers and body together
        int requestSeconds = 10;               // from a request's first byte to its last; and
                                               // the longest an answer's sending may stall
        int idleSeconds = 60;                  // a kept-alive connection with nothing asked
        int maxConnections = 512;
    };
    using Handler = std::function<void(const HttpRequest &)>;

    HttpFront(const Limits &limits, Handler handler, QObject *parent = nullptr);
    ~HttpFront() override;

    // Listens on address:port (0: any free port), over TLS with tls. False
    // with the reason in *error.
    bool listen(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString *error);
    quint16 port() const;

    // The answer to request id; nothing when its client has gone.
    void respond(quint64 id, const HttpResponse &response);
    // The client of request id is still there, waiting.
    bool waiting(quint64 id) const;

    // Stops taking connections (new ones are refused); an idle one is
    // closed, a busy one after its last answer, which says so. Requests that
    // still arrive on them are handed on as before, to be refused.
    void stop();
    bool stopping() const { return m_stopping; }
    // Connections open, including those still sending their last answer.
    int connections() const { return m_connections; }
    // Ends every connection now, what was not sent with it.
    void abortAll();

signals:
    // The client of request id went away before its answer.
    void gone(quint64 id);

private:
    class Server;
    class Connection;
    template<class Base> class Listener;
    friend class Server;
    friend class Connection;

    void take(Connection *connection);
    void received(Connection *connection, HttpRequest request);
    void closed(Connection *connection);
    static QByteArray wire(const HttpResponse &response, bool close);

    Limits m_limits;
    Handler m_handler;
    std::unique_ptr<Server> m_server;
    QHash<quint64, Connection *> m_waiting;
    QHash<const QObject *, Connection *> m_connectionOf;   // by socket
    quint64 m_next = 0;
    int m_connections = 0;
    bool m_stopping = false;
};
