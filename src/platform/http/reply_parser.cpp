#include "platform/http/reply_parser.h"

#include "platform/http_client.h"

namespace dra::http {

namespace {

using Phase = ReplyState::Phase;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parsing of one feed: the state plus a read position in its buffer, so that consumed bytes are
// dropped once per feed rather than once per line.
class Reader {
public:
    explicit Reader(ReplyState& state) : m_s(state) {}
    ~Reader() {
        m_s.buffer.remove(0, m_pos);
        m_s.line_scanned = qMax<qsizetype>(0, m_s.line_scanned - m_pos);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    void run() {
        QByteArray line;
        for (;;) {
            switch (m_s.phase) {
                case Phase::Status:
                    if (!take_line(line)) return;
                    if (line.isEmpty() && m_s.code == 0 && m_s.header_bytes <= 4)
                        continue;  // a stray blank line before the reply
                    parse_status(line);
                    break;
                case Phase::Headers:
                    if (!take_line(line)) return;
                    if (line.isEmpty())
                        start_body();
                    else
                        parse_header(line);
                    break;
                case Phase::Length:
                    if (available() == 0) return;
                    take_body_bytes(Phase::Done);
                    break;
                case Phase::ChunkSize:
                    if (!take_line(line)) return;
                    parse_chunk_size(line);
                    break;
                case Phase::ChunkData:
                    if (available() == 0) return;
                    take_body_bytes(Phase::ChunkEnd);
                    break;
                case Phase::ChunkEnd:
                    if (!take_line(line)) return;
                    if (!line.isEmpty())
                        malformed(QStringLiteral("chunk end"));
                    else
                        m_s.phase = Phase::ChunkSize;
                    break;
                case Phase::Trailers:
                    if (!take_line(line)) return;
                    if (line.isEmpty()) m_s.phase = Phase::Done;
                    break;
                case Phase::UntilClose:
                    add_body(QByteArrayView(m_s.buffer).sliced(m_pos));
                    m_pos = m_s.buffer.size();
                    return;
                case Phase::Done:
                case Phase::Failed:
                    return;
            }
        }
    }

private:
    qsizetype available() const { return m_s.buffer.size() - m_pos; }

    void fail(int number, const QString& reason) {
        m_s.phase = Phase::Failed;
        m_s.result = {ParseStatus::Bad, number, reason};
    }
    void malformed(const QString& what) {
        fail(HttpClient::kMalformed, QStringLiteral("Invalid HTTP reply: ") + what);
    }
    void body_too_large() {
        fail(HttpClient::kTooLarge,
             QStringLiteral("Reply body larger than %1 bytes").arg(m_s.limits.max_body_bytes));
    }
    bool in_header() const {
        return m_s.phase == Phase::Status || m_s.phase == Phase::Headers ||
               m_s.phase == Phase::Trailers;
    }

    // Takes one line (without its CR LF) from the buffer; false when none is complete yet. Lines
    // of the header count against the header cap; chunk-size lines and chunk ends are framing of
    // the body and count against the body cap, so a body of many small chunks is no header.
    bool take_line(QByteArray& line) {
        const bool header = in_header();
        qint64& used = header ? m_s.header_bytes : m_s.chunk_meta_bytes;
        const qint64 cap = header ? m_s.limits.max_header_bytes : m_s.limits.max_body_bytes;
        // A line that comes in many small pieces is searched once, not once per piece.
        const qsizetype end = m_s.buffer.indexOf('\n', qMax(m_pos, m_s.line_scanned));
        m_s.line_scanned = end < 0 ? m_s.buffer.size() : 0;
        const qint64 length = end < 0 ? available() : end + 1 - m_pos;
        if (used + length > cap) {
            too_large(header);
            return false;
        }
        if (end < 0) return false;
        line = m_s.buffer.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        used += length;
        if (line.endsWith('\r')) line.chop(1);
        return true;
    }

    void too_large(bool header) {
        if (header)
            fail(HttpClient::kTooLarge, QStringLiteral("Reply header too large"));
        else
            fail(HttpClient::kTooLarge, QStringLiteral("Reply chunk framing larger than %1 bytes")
                                            .arg(m_s.limits.max_body_bytes));
    }

    void add_body(QByteArrayView bytes) {
        if (bytes.isEmpty()) return;
        if (m_s.body.size() + bytes.size() > m_s.limits.max_body_bytes) {
            body_too_large();
            return;
        }
        m_s.body.append(bytes);
    }

    void parse_status(const QByteArray& line) {
        // HTTP/1.x SP code [SP text]
        if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ') {
            malformed(QStringLiteral("status line"));
            return;
        }
        bool ok = false;
        const int code = line.mid(9, 3).toInt(&ok);
        if (!ok || code < 100 || code > 999 || (line.size() > 12 && line[12] != ' ')) {
            malformed(QStringLiteral("status code"));
            return;
        }
        m_s.code = code;
        m_s.status_text = line.mid(13);
        m_s.headers.clear();
        m_s.phase = Phase::Headers;
    }

    void parse_header(const QByteArray& line) {
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            malformed(QStringLiteral("header line"));
            return;
        }
        m_s.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    void start_body() {
        if (m_s.code < 200) {  // an interim reply: the real one follows
            m_s.phase = Phase::Status;
            return;
        }
        m_s.headers_done = true;
        if (m_s.code == 204 || m_s.code == 304) {
            m_s.phase = Phase::Done;
            return;
        }
        const QList<QByteArray> encodings = header_values(m_s, "Transfer-Encoding");
        if (!encodings.isEmpty()) {
            m_s.phase = encodings.last().toLower().trimmed().endsWith("chunked")
                            ? Phase::ChunkSize
                            : Phase::UntilClose;
            return;
        }
        const QList<QByteArray> lengths = header_values(m_s, "Content-Length");
        if (lengths.isEmpty()) {
            m_s.phase = Phase::UntilClose;
            return;
        }
        bool ok = false;
        const qint64 length = lengths.first().toLongLong(&ok);
        for (const QByteArray& other : lengths) {
            if (other != lengths.first()) ok = false;
        }
        if (!ok || length < 0 || lengths.first().startsWith('+')) {
            malformed(QStringLiteral("Content-Length"));
            return;
        }
        if (length > m_s.limits.max_body_bytes) {
            body_too_large();
            return;
        }
        m_s.remaining = length;
        m_s.phase = length == 0 ? Phase::Done : Phase::Length;
    }

    // chunk-size [ BWS ";" extension ]: hex digits only, no sign, no "0x".
    void parse_chunk_size(const QByteArray& line) {
        qsizetype i = 0;
        while (i < line.size() && line[i] == '0') ++i;
        const bool leading_zero = i > 0;
        qint64 length = 0;
        qsizetype digits = 0;
        for (; i < line.size(); ++i, ++digits) {
            const int digit = hex_value(line[i]);
            if (digit < 0) break;
            if (digits == 15) {  // past what a body could ever be
                malformed(QStringLiteral("chunk size"));
                return;
            }
            length = length * 16 + digit;
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if ((digits == 0 && !leading_zero) || (i < line.size() && line[i] != ';')) {
            malformed(QStringLiteral("chunk size"));
            return;
        }
        if (m_s.body.size() + length > m_s.limits.max_body_bytes) {
            body_too_large();
            return;
        }
        m_s.remaining = length;
        m_s.phase = length == 0 ? Phase::Trailers : Phase::ChunkData;
    }

    void take_body_bytes(Phase next) {
        const qsizetype n = static_cast<qsizetype>(qMin<qint64>(m_s.remaining, available()));
        add_body(QByteArrayView(m_s.buffer).sliced(m_pos, n));
        m_pos += n;
        m_s.remaining -= n;
        if (m_s.phase != Phase::Failed && m_s.remaining == 0) m_s.phase = next;
    }

    ReplyState& m_s;
    qsizetype m_pos = 0;
};

ParseResult outcome(const ReplyState& state) {
    if (state.phase == Phase::Done) return {ParseStatus::Ok, 0, QString()};
    return state.result;
}

}  // namespace

ParseResult feed_reply(ReplyState& state, QByteArrayView bytes) {
    if (state.phase == Phase::Done || state.phase == Phase::Failed) return outcome(state);
    state.seen_bytes = state.seen_bytes || !bytes.isEmpty();
    state.buffer.append(bytes);
    Reader(state).run();
    if (state.phase == Phase::Done) state.buffer.clear();
    return outcome(state);
}

ParseResult finish_reply(ReplyState& state) {
    if (state.phase == Phase::UntilClose) {
        state.phase = Phase::Done;
    } else if (state.phase != Phase::Done && state.phase != Phase::Failed) {
        state.phase = Phase::Failed;
        state.result =
            state.seen_bytes
                ? ParseResult{ParseStatus::Bad, HttpClient::kIncomplete,
                              QStringLiteral("The connection closed before the reply was complete")}
                : ParseResult{ParseStatus::Bad, HttpClient::kConnectionReset,
                              QStringLiteral("The connection was closed or reset before a reply")};
    }
    return outcome(state);
}

QList<QByteArray> header_values(const ReplyState& state, QByteArrayView name) {
    QList<QByteArray> values;
    for (const Header& header : state.headers) {
        if (header.name.compare(name, Qt::CaseInsensitive) == 0) values.append(header.value);
    }
    return values;
}

}  // namespace dra::http
