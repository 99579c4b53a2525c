#include "odbc_cancel.h"

#include <QLibrary>

// Windows' ODBC manager takes SQLCancel from another thread while the
// statement runs, as ODBC describes it; its calls are __stdcall.
struct OdbcCancel::Target {
    void *statement = nullptr;
};

OdbcCancel::OdbcCancel(void *, void *statement) : m_target(std::make_unique<Target>())
{
    m_target->statement = statement;
}

OdbcCancel::~OdbcCancel() = default;

bool OdbcCancel::operator()() const
{
    using Cancel = short(__stdcall *)(void *);
    static const auto cancel = reinterpret_cast<Cancel>(QLibrary::resolve(QStringLiteral("odbc32"), "SQLCancel"));
    if (!cancel || !m_target->statement)
        return false;
    const short result = cancel(m_target->statement);
    return result == 0 || result == 1; // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
}
