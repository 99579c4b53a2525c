#pragma once

#include <QByteArray>

#include <optional>

// Sets or unsets an environment variable for a scope and puts back what was
// there when the scope ends, however it ends (a failed QCOMPARE returns early).
class ScopedEnvironment
{
public:
    // Leaves the variable as it is for now; whatever the scope sets is undone.
    explicit ScopedEnvironment(const char *name) : m_name(name)
    {
        if (qEnvironmentVariableIsSet(name))
            m_saved = qgetenv(name);
    }
    ScopedEnvironment(const char *name, const std::optional<QByteArray> &value) : ScopedEnvironment(name)
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (m_saved)
            qputenv(m_name, *m_saved);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    const char *m_name;
    std::optional<QByteArray> m_saved;
};
