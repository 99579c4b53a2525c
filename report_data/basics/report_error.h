#pragma once

#include <QString>
#include <stdexcept>

// A failure of the report: its message is shown to the user as it stands.
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};
