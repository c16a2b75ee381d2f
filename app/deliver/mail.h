#pragma once

// Mail for delivered copies: a message composed as MIME (a plain-text body,
// the copies attached in base64, a UTF-8 subject as an encoded word) and
// sent over SMTP through libcurl, with TLS from the start or by STARTTLS.

#include "deliver/plan.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

struct MailAttachment
{
    QString fileName;
    QByteArray contentType;
    QByteArray bytes;
};

struct MailMessage
{
    QString from, to, subject, body;
    QList<MailAttachment> attachments;

    // The message as it goes over the wire: CRLF line ends, every line
    // short enough for any server. date and messageId (without <>) head it.
    QByteArray compose(const QDateTime &date, const QByteArray &messageId) const;
    // A header's text as RFC 2047 encoded words where it is not plain ASCII.
    static QByteArray encodedHeader(const QString &text);
};

// Sends messages to one server, on one connection where the server keeps
// it open. The password is held only as long as the sender lives and never
// put into a message, a log or an error text.
class SmtpSender
{
public:
    SmtpSender(const MailSettings &settings, const QString &password);
    ~SmtpSender();
    SmtpSender(const SmtpSender &) = delete;
    SmtpSender &operator=(const SmtpSender &) = delete;

    // One message to one recipient: true when the server took it; else the
    // server's or the connection's reason in *error.
    bool send(const QString &to, const QByteArray &message, QString *error);

private:
    struct Handle;
    MailSettings m_settings;
    QByteArray m_password;
    std::unique_ptr<Handle> m_handle;
};
