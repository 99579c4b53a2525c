#pragma once

#include <memory>

// Cancels what an ODBC statement runs, from another thread (ODBC's
// SQLCancel). Made before the statement runs: while it runs, the ODBC
// manager may hold locks that the other thread would wait on.
class OdbcCancel
{
public:
    // `connection` and `statement` are the manager's SQLHDBC and SQLHSTMT.
    OdbcCancel(void *connection, void *statement);
    ~OdbcCancel();
    OdbcCancel(const OdbcCancel &) = delete;
    OdbcCancel &operator=(const OdbcCancel &) = delete;

    // Asks the driver to stop the statement; false when it cannot be asked
    // or refused.
    bool operator()() const;

private:
    struct Target;
    std::unique_ptr<Target> m_target;
};
