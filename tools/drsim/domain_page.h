#pragma once

#include "http_server.h"

#include <QJsonObject>
#include <QString>

namespace drsim {

// The domain's page: its text says YES or NO to demand response (or neither).
class DomainPage {
public:
    explicit DomainPage(QString word) : m_word(std::move(word)) {}

    HttpResponse handle(const HttpRequest& request) const;
    void set_word(const QString& word) { m_word = word; }
    QJsonObject state() const;

private:
    QString m_word;
};

}  // namespace drsim
