#include "platform/http/auth_challenge.h"

namespace dra::http {

namespace {

// Reads the challenges of one field value into challenges.
class ChallengeReader {
public:
    ChallengeReader(const QByteArray& value, QList<Challenge>& challenges)
        : m_value(value), m_n(value.size()), m_challenges(challenges) {}

    void run() {
        while (m_i < m_n) {
            skip_spaces();
            if (m_i < m_n && m_value[m_i] == ',') {
                ++m_i;
                continue;
            }
            const QByteArray name = token();
            if (name.isEmpty()) {
                ++m_i;
                continue;
            }
            skip_spaces();
            if (m_i < m_n && m_value[m_i] == '=' && !m_challenges.isEmpty()) {
                ++m_i;
                skip_spaces();
                m_challenges.last().params.insert(name.toLower(), parameter());
            } else {
                m_challenges.append({name, name.toLower(), {}});
            }
        }
    }

    // A quoted value ran to the end of the field.
    bool unterminated() const { return m_unterminated; }

private:
    void skip_spaces() {
        while (m_i < m_n && (m_value[m_i] == ' ' || m_value[m_i] == '\t')) ++m_i;
    }

    QByteArray token() {
        const qsizetype start = m_i;
        while (m_i < m_n && m_value[m_i] != ' ' && m_value[m_i] != '\t' && m_value[m_i] != ',' &&
               m_value[m_i] != '=')
            ++m_i;
        return m_value.mid(start, m_i - start);
    }

    QByteArray parameter() {
        QByteArray param;
        if (m_i < m_n && m_value[m_i] == '"') {
            ++m_i;
            while (m_i < m_n && m_value[m_i] != '"') {
                if (m_value[m_i] == '\\' && m_i + 1 < m_n) ++m_i;
                param += m_value[m_i];
                ++m_i;
            }
            if (m_i >= m_n) m_unterminated = true;
            ++m_i;
        } else {
            param = token();
            while (m_i < m_n && m_value[m_i] == '=') {  // the padding of a base64 value
                param += '=';
                ++m_i;
            }
        }
        return param;
    }

    const QByteArray& m_value;
    qsizetype m_i = 0;
    const qsizetype m_n;
    QList<Challenge>& m_challenges;
    bool m_unterminated = false;
};

}  // namespace

Result<QList<Challenge>> parse_challenges(const QList<QByteArray>& values) {
    QList<Challenge> challenges;
    for (const QByteArray& value : values) {
        // Parameters are copied into the Authorization line: a CR or LF there would write
        // header lines of the peer's choosing. Tab is the only control character a field holds.
        for (const char c : value) {
            const auto byte = static_cast<unsigned char>(c);
            if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
                return fail(QStringLiteral(
                    "Authentication challenge refused: it holds a control character"));
        }
        ChallengeReader reader(value, challenges);
        reader.run();
        if (reader.unterminated())
            return fail(QStringLiteral(
                "Authentication challenge refused: a quoted value is not terminated"));
    }
    return challenges;
}

}  // namespace dra::http
