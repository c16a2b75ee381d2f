/*
 * Takes parsed requests from Qt's HTTP server, hands them to one handler as plain values, and
 * sends each answer whenever it is given. Listener wraps a new socket in a Connection, Server
 * copies a parsed request into an HttpRequest, received() numbers it and calls the handler, and
 * respond() finds the Connection again by that number. The state they share is m_connectionOf, by
 * socket, and m_waiting, by request id; closed() clears a connection out of both. Neither is
 * locked and sockets belong to their thread, so the calls have to come on that thread.
 */
#include "server/httpfront.h"

#include "server/requestparse.h"

#include <QAbstractHttpServer>
#include <QHttpServerRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <deque>
#include <map>

// A header sent with an empty value and a missing one look the same to the caller.
QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

// One client connection: its limits, and its answers held back until those
// before them are sent (HTTP/1.1 answers in the order it was asked).
class HttpFront::Connection : public QObject
{
public:
    // The socket is the QObject parent, so the Connection is deleted with it and needs no other
    // owner.
    Connection(HttpFront *front, QTcpSocket *socket) : QObject(socket), m_front(front), m_socket(socket)
    {
        m_arriving.setSingleShot(true);
        m_idle.setSingleShot(true);
        m_stalled.setSingleShot(true);
        connect(&m_arriving, &QTimer::timeout, this, [this] { refuse(408, "the request did not arrive in time"); });
        connect(&m_idle, &QTimer::timeout, this, [this] { m_socket->disconnectFromHost(); });
        // A closing socket waits for its unsent bytes without end: a client
        // that takes none of them is cut off, and they go with it.
        connect(&m_stalled, &QTimer::timeout, this, [this] {
            if (m_socket->bytesToWrite() > 0)
                m_socket->abort();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] { sending(); });
        // Connected before the server's own handler sees the socket, so the
        // bytes are counted before they are parsed.
        connect(socket, &QTcpSocket::readyRead, this, [this] { arrived(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { m_front->closed(this); });
        // Bounds a client that connects and sends nothing; its first bytes stop this timer in
        // arrived().
        m_idle.start(m_front->m_limits.idleSeconds * 1000);
    }

    // After a usual disconnect this is the second call of closed(), which then finds the socket no
    // longer listed and returns. It matters for a socket destroyed while still connected.
    ~Connection() override { m_front->closed(this); }

    QTcpSocket *socket() const { return m_socket; }
    bool refused() const { return m_refused; }
    const std::deque<quint64> &waiting() const { return m_order; }

    // Closed now when nothing is asked on it, else after its last answer.
    void closeWhenAnswered()
    {
        if (m_order.empty()) {
            m_socket->disconnectFromHost();
            sending();
        } else {
            // The back of the queue is the newest request, so whatever was asked before it is
            // still answered first.
            m_closeAfter = m_order.back();
        }
    }

    // m_refused stays set: arrived() throws later bytes away, and handleRequest() ignores a
    // request parsed after this.
    void refuse(int status, const char *why)
    {
        if (m_refused)
            return;
        m_refused = true;
        m_arriving.stop();
        HttpResponse r;
        r.status = status;
        r.contentType = "text/plain; charset=utf-8";
        r.body = QByteArray(why) + '\n';
        // What was asked before stays unanswered: the connection ends here.
        m_socket->write(HttpFront::wire(r, true));
        m_socket->disconnectFromHost();
        sending();
    }

    // A whole request: counted from here anew.
    void complete(quint64 id, bool close)
    {
        // Neither timer runs while an answer is being prepared, so slow work in the handler does
        // not cost the client its connection.
        m_arriving.stop();
        m_idle.stop();
        m_received = 0;
        m_order.push_back(id);
        if (close)
            m_closeAfter = id;
    }

    // Answers may come out of turn. With 4 and 5 asked, an answer to 5 stays in m_ready until 4 is
    // answered; then one pass of the loop writes both.
    void answer(quint64 id, const HttpResponse &response)
    {
        // A client that asked to close is told so on the answer that closes.
        m_ready[id] = HttpFront::wire(response, m_closeAfter == id);
        while (!m_order.empty()) {
            const auto it = m_ready.find(m_order.front());
            if (it == m_ready.end())
                break;
            m_socket->write(it->second);
            // Read before the erase, which makes the iterator invalid.
            const bool last = m_closeAfter == it->first;
            m_ready.erase(it);
            m_order.pop_front();
            if (last) {
                m_socket->disconnectFromHost();
                sending();
                return;
            }
        }
        sending();
        if (m_order.empty())
            m_idle.start(m_front->m_limits.idleSeconds * 1000);
    }

private:
    // Bytes taken by the client, or written: the stall is counted anew.
    void sending()
    {
        // Progress restarts the timer: with the default 10 seconds, a client that takes some bytes
        // every 9 seconds keeps its connection, however long the whole answer lasts.
        if (m_socket->bytesToWrite() > 0)
            m_stalled.start(m_front->m_limits.requestSeconds * 1000);
        else
            m_stalled.stop();
    }

    void arrived()
    {
        if (m_refused) {
            m_socket->readAll();
            return;
        }
        // Started by the first byte and not restarted by later ones, so a trickle of bytes does
        // not extend the time.
        if (m_received == 0)
            m_arriving.start(m_front->m_limits.requestSeconds * 1000);
        m_idle.stop();
        m_received += m_socket->bytesAvailable();
        // The limit itself still passes: by default 262144 bytes are taken and 262145 refused.
        if (m_received > m_front->m_limits.maxRequestBytes)
            refuse(413, "the request is too large");
    }

    HttpFront *m_front;
    QTcpSocket *m_socket;
    QTimer m_arriving, m_idle, m_stalled;
    qint64 m_received = 0;
    bool m_refused = false;
    // 0 means that no answer closes the connection; received() numbers from 1, so no request has
    // that id.
    quint64 m_closeAfter = 0;
    std::deque<quint64> m_order;
    std::map<quint64, QByteArray> m_ready;
};

// Hands every new socket to the front before the HTTP server connects to it.
template<class Base>
class HttpFront::Listener : public Base
{
public:
    explicit Listener(HttpFront *front) : m_front(front) {}
    QTcpSocket *nextPendingConnection() override
    {
        QTcpSocket *socket = Base::nextPendingConnection();
        if (socket)
            m_front->take(new Connection(m_front, socket));
        return socket;
    }

private:
    HttpFront *m_front;
};

class HttpFront::Server : public QAbstractHttpServer
{
public:
    explicit Server(HttpFront *front) : m_front(front) {}

protected:
    // Returning true tells the base class that the request is taken care of, though its answer
    // comes later through respond().
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        Connection *connection = m_front->m_connectionOf.value(socket);
        if (!connection || connection->refused())
            return true;
        HttpRequest r;
        switch (request.method()) {
        case QHttpServerRequest::Method::Get: r.method = "GET"; break;
        case QHttpServerRequest::Method::Head: r.method = "HEAD"; break;
        case QHttpServerRequest::Method::Post: r.method = "POST"; break;
        case QHttpServerRequest::Method::Put: r.method = "PUT"; break;
        case QHttpServerRequest::Method::Delete: r.method = "DELETE"; break;
        case QHttpServerRequest::Method::Options: r.method = "OPTIONS"; break;
        case QHttpServerRequest::Method::Patch: r.method = "PATCH"; break;
        default: r.method = "OTHER"; break;
        }
        RequestParse::Target target = RequestParse::target(request.url());
        r.path = std::move(target.path);
        r.query = std::move(target.query);
        r.headers = request.headers();
        r.body = request.body();
        r.peer = socket->peerAddress();
        // The socket's type tells: QSslServer hands out a QSslSocket, QTcpServer a plain one.
        r.secure = qobject_cast<QSslSocket *>(socket) != nullptr;
        m_front->received(connection, std::move(r));
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    HttpFront *m_front;
};

HttpFront::HttpFront(const Limits &limits, Handler handler, QObject *parent)
    : QObject(parent), m_limits(limits), m_handler(std::move(handler)), m_server(std::make_unique<Server>(this))
{
}

// m_waiting and m_connectionOf are declared after m_server, so without the reset they would be
// destroyed before it, while ~Connection still uses both through closed().
HttpFront::~HttpFront()
{
    // The connections go first, while what they tell of themselves stands.
    m_server.reset();
}

// A listener that cannot listen is freed on return and the server is left as it was, so another
// address can be tried. error has to point to a string.
bool HttpFront::listen(const QHostAddress &address, quint16 port, const QSslConfiguration *tls, QString *error)
{
    std::unique_ptr<QTcpServer> listener;
    if (tls) {
        auto ssl = std::make_unique<Listener<QSslServer>>(this);
        ssl->setSslConfiguration(*tls);
        // The connection's own limits start once it is encrypted; until then a
        // client that opens and sends nothing is dropped here.
        ssl->setHandshakeTimeout(m_limits.requestSeconds * 1000);
        listener = std::move(ssl);
    } else {
        listener = std::make_unique<Listener<QTcpServer>>(this);
    }
    if (!listener->listen(address, port)) {
        *error = listener->errorString();
        return false;
    }
    // The HTTP server takes the listener over, hence release(); it has to be listening by now.
    m_server->bind(listener.release());
    return true;
}

quint16 HttpFront::port() const
{
    const QList<QTcpServer *> servers = m_server->servers();
    return servers.isEmpty() ? 0 : servers.first()->serverPort();
}

void HttpFront::take(Connection *connection)
{
    // Listed and counted before the check, so that closed() undoes a refused connection in the
    // same way. By default the 512th is served and the 513th gets the 503.
    m_connectionOf.insert(connection->socket(), connection);
    ++m_connections;
    if (m_connections > m_limits.maxConnections)
        connection->refuse(503, "too many connections");
}

void HttpFront::received(Connection *connection, HttpRequest request)
{
    // The id is queued and in m_waiting before the handler runs, because the handler may call
    // respond() from inside that call.
    request.id = ++m_next;
    const QByteArray wanted = request.header("Connection").toLower();
    connection->complete(request.id, wanted.contains("close") || m_stopping);
    m_waiting.insert(request.id, connection);
    m_handler(request);
}

void HttpFront::closed(Connection *connection)
{
    if (!m_connectionOf.remove(connection->socket()))
        return;
    --m_connections;
    // An answer held for its turn has already left m_waiting: with 4 and 5 asked and only 5
    // answered, gone() is emitted for 4 alone.
    for (const quint64 id : connection->waiting()) {
        if (m_waiting.remove(id))
            emit gone(id);
    }
}

void HttpFront::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    for (QTcpServer *listener : m_server->servers())
        listener->close();
    // A copy, because closing a socket can lead to closed() at once, which removes from
    // m_connectionOf during the loop.
    const QList<Connection *> open = m_connectionOf.values();
    for (Connection *c : open)
        c->closeWhenAnswered();
}

void HttpFront::abortAll()
{
    const QList<Connection *> open = m_connectionOf.values();
    for (Connection *c : open)
        c->socket()->abort();
}

bool HttpFront::waiting(quint64 id) const
{
    return m_waiting.contains(id);
}

void HttpFront::respond(quint64 id, const HttpResponse &response)
{
    // take() removes the id, so a second answer to the same request does nothing.
    Connection *connection = m_waiting.take(id);
    if (!connection)
        return;
    connection->answer(id, response);
}

QByteArray HttpFront::wire(const HttpResponse &response, bool close)
{
    // A status not listed here gets the word "Status", as in "HTTP/1.1 418 Status".
    static const QHash<int, QByteArray> reasons = {
        {200, "OK"}, {204, "No Content"}, {303, "See Other"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"}, {408, "Request Timeout"},
        {413, "Payload Too Large"}, {415, "Unsupported Media Type"}, {422, "Unprocessable Content"},
        {429, "Too Many Requests"}, {500, "Internal Server Error"}, {502, "Bad Gateway"}, {503, "Service Unavailable"}};
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' '
                     + reasons.value(response.status, QByteArrayLiteral("Status")) + "\r\n";
    for (const auto &[name, value] : response.headers)
        out += name + ": " + value + "\r\n";
    if (!response.contentType.isEmpty())
        out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}
