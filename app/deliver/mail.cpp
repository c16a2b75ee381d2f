/*
 * Builds a mail with attachments as MIME text and hands it to an SMTP server through libcurl.
 * MailMessage::compose writes the whole message into one byte array, with text and files in
 * base64; SmtpSender::send passes that array to libcurl, which fetches it piece by piece through
 * readUpload. The sender keeps its libcurl handle from one send to the next, so a connection can
 * be reused, and drops it after a failure. Every send sets all its options again, because the
 * handle remembers the last ones.
 */
#include "deliver/mail.h"

#include <QRandomGenerator>

#include <curl/curl.h>

#include <cstring>
#include <mutex>

namespace {

// MIME allows at most 76 characters in a base64 line. 60 bytes become 80 characters, so a line of
// 76 and one of 4; empty input adds no line at all.
void appendBase64Lines(QByteArray &out, const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        out += encoded.mid(at, 76) + "\r\n";
}

// Control characters fail the test too, so a subject with a line break in it is encoded and cannot
// start a new header line.
bool plainAscii(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}

// A file name in a header parameter: quoted when ASCII, else RFC 2231's
// UTF-8 form beside an ASCII stand-in.
QByteArray nameParameter(const char *name, const QString &fileName)
{
    QString ascii;
    // Quotes and backslashes are replaced as well, since they would end or escape the quoted
    // value. The name a"b.pdf becomes a_b.pdf, and because that differs from the original the
    // second form follows with a%22b.pdf.
    for (const QChar c : fileName)
        ascii += c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'"' && c != u'\\' ? c : QChar(u'_');
    QByteArray p = QByteArray("; ") + name + "=\"" + ascii.toLatin1() + '"';
    if (!plainAscii(fileName) || ascii != fileName)
        p += QByteArray("; ") + name + "*=UTF-8''" + fileName.toUtf8().toPercentEncoding();
    return p;
}

// The names are fixed English ones, as the mail format demands, whatever the locale. The time is
// converted to UTC first, which is what makes the constant +0000 true. dayOfWeek and month count
// from 1, hence the - 1.
QByteArray rfc2822Date(const QDateTime &date)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDateTime utc = date.toUTC();
    return QStringLiteral("%1, %2 %3 %4 +0000")
        .arg(QLatin1String(days[utc.date().dayOfWeek() - 1]))
        .arg(utc.date().day())
        .arg(QLatin1String(months[utc.date().month() - 1]))
        .arg(utc.toString(QStringLiteral("yyyy HH:mm:ss")))
        .toLatin1();
}

// The place reached in a message being sent. The bytes are not owned and must stay alive until the
// transfer ends.
struct Upload
{
    const QByteArray *bytes;
    qsizetype at = 0;
};

// libcurl calls this again and again; each call gives what fits into the buffer or what is left,
// whichever is less. At the end that is 0, which tells libcurl the message is complete.
size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *u = static_cast<Upload *>(user);
    const size_t n = std::min(size * count, size_t(u->bytes->size() - u->at));
    std::memcpy(buffer, u->bytes->constData() + u->at, n);
    u->at += qsizetype(n);
    return n;
}

} // namespace

QByteArray MailMessage::encodedHeader(const QString &text)
{
    if (plainAscii(text))
        return text.toLatin1();
    // Encoded words of at most 75 characters, each whole characters of
    // UTF-8 (a word may not end inside one), folded onto lines of their own.
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QString one(text.at(i));
        // Both halves of a surrogate pair are taken together, as neither can be turned into UTF-8
        // alone.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            one += text.at(++i);
        const QByteArray utf8 = one.toUtf8();
        // The 12 are the characters around the base64 text, which leaves 63 for the text itself.
        // 45 bytes make 60 characters and still fit; 46 would make 64, so a new word is begun.
        if ((chunk.size() + utf8.size() + 2) / 3 * 4 > 75 - 12) {
            words << chunk;
            chunk.clear();
        }
        chunk += utf8;
    }
    if (!chunk.isEmpty())
        words << chunk;
    QByteArray out;
    for (const QByteArray &w : words) {
        if (!out.isEmpty())
            out += "\r\n ";
        out += "=?UTF-8?B?" + w.toBase64() + "?=";
    }
    return out;
}

// The order is fixed by the format: headers, an empty line, the text part, one part per
// attachment, and the boundary with a closing "--". Each part's headers also end in an empty line,
// without which its content would be read as headers.
QByteArray MailMessage::compose(const QDateTime &date, const QByteArray &messageId) const
{
    // Base64 has no underscore, so no encoded content can contain the boundary; the random digits
    // make it differ between messages.
    QByteArray boundary = "=_part_";
    for (int i = 0; i < 4; ++i)
        boundary += QByteArray::number(QRandomGenerator::global()->generate(), 16);
    QByteArray m;
    m += "From: " + from.toLatin1() + "\r\n";
    m += "To: " + to.toLatin1() + "\r\n";
    m += "Subject: " + encodedHeader(subject) + "\r\n";
    m += "Date: " + rfc2822Date(date) + "\r\n";
    m += "Message-ID: <" + messageId + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    appendBase64Lines(m, body.toUtf8());
    for (const MailAttachment &a : attachments) {
        m += "--" + boundary + "\r\n";
        m += "Content-Type: " + a.contentType + nameParameter("name", a.fileName) + "\r\n";
        m += "Content-Transfer-Encoding: base64\r\n";
        m += "Content-Disposition: attachment" + nameParameter("filename", a.fileName) + "\r\n\r\n";
        appendBase64Lines(m, a.bytes);
    }
    m += "--" + boundary + "--\r\n";
    return m;
}

// Owns the libcurl handle, so that destroying or resetting it also closes a connection still open.
struct SmtpSender::Handle
{
    CURL *curl = nullptr;
    ~Handle()
    {
        if (curl)
            curl_easy_cleanup(curl);
    }
};

// libcurl's global setup must come before any handle and is done once per process, however many
// senders are made. The handle itself waits for the first send.
SmtpSender::SmtpSender(const MailSettings &settings, const QString &password)
    : m_settings(settings), m_password(password.toUtf8()), m_handle(std::make_unique<Handle>())
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

SmtpSender::~SmtpSender()
{
    m_handle.reset();
    // What the password was is not left in freed memory.
    m_password.fill('\0');
}

// On failure *error holds the reason and the handle is gone; the next call starts with a new one.
// The sender can therefore be used on after a failed recipient.
bool SmtpSender::send(const QString &to, const QByteArray &message, QString *error)
{
    if (!m_handle->curl)
        m_handle->curl = curl_easy_init();
    CURL *c = m_handle->curl;
    if (!c) {
        *error = QStringLiteral("the mail library did not start");
        return false;
    }
    const QByteArray url = m_settings.url().toUtf8();
    const QByteArray from = '<' + m_settings.from.toUtf8() + '>';
    const QByteArray user = m_settings.user.toUtf8();
    const QByteArray caFile = m_settings.caFile.toUtf8();
    // libcurl does not copy this list, the error buffer or the upload record, so all three have to
    // live until the transfer is over.
    curl_slist *recipients = curl_slist_append(nullptr, QByteArray('<' + to.toUtf8() + '>').constData());
    Upload upload{&message};
    char reason[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, reason);
    // Connecting gets at most 30 seconds of the whole time: a setting of 120 gives 30 and 120, a
    // setting of 10 gives 10 for both.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(std::min(m_settings.timeoutSeconds, 30)));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, long(m_settings.timeoutSeconds));
    // STARTTLS is required, never tried and dropped: a server that does not
    // offer it is refused rather than spoken to in the clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     long(m_settings.security == MailSettings::Security::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    // The server's certificate must be valid and must also carry the name of the host connected
    // to. A CA file from the settings is used for that check in place of libcurl's default.
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    // Without a user name no login is attempted, for servers that accept mail without one.
    if (!user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, m_password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    const CURLcode result = curl_easy_perform(c);
    long response = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
    // The handle outlives this call but the list and the buffer do not, so its pointers to them
    // are cleared before they go.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, nullptr);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(recipients);
    if (result == CURLE_OK)
        return true;
    // libcurl may leave the buffer empty, and then its general text for the result code is used. A
    // response above 0 means the server itself answered, such as 550, and the number is put into
    // the error; 0 means there was no answer.
    const QString detail = QString::fromUtf8(reason[0] ? reason : curl_easy_strerror(result)).trimmed();
    *error = response > 0 ? QStringLiteral("the mail server %1 answered %2: %3").arg(m_settings.server).arg(response).arg(detail)
                          : QStringLiteral("mail server %1: %2").arg(m_settings.server, detail);
    // A connection that failed half-way is not used again.
    curl_easy_cleanup(c);
    // Cleared so that the next send creates a handle and the destructor does not free this one a
    // second time.
    m_handle->curl = nullptr;
    return false;
}
