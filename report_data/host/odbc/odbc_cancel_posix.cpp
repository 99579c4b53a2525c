#include "odbc_cancel.h"

#include <QByteArray>
#include <QLibrary>

#include <dlfcn.h>
#include <link.h>

#include <cstring>

// unixODBC serialises the calls on a connection (its default "Threading"
// level), so its SQLCancel would wait for the very statement it should stop.
// The driver's own SQLCancel, on the driver's statement handle, does not.
namespace {

using Cancel = short (*)(void *);
using GetInfo = short (*)(void *connection, unsigned short type, void *value, short length, short *written);
constexpr unsigned short SqlDriverHstmt = 5;
constexpr unsigned short SqlDriverName = 6;

// The loaded library whose file name ends with `name`, as the manager
// loaded it (the SQLite driver calls "libsqlite3odbc.so" "sqlite3odbc.so").
QByteArray loadedPath(const QByteArray &name)
{
    struct Search {
        const QByteArray &name;
        QByteArray path;
    } search{name, {}};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) {
            auto *s = static_cast<Search *>(data);
            const char *path = info->dlpi_name;
            const char *slash = path ? std::strrchr(path, '/') : nullptr;
            if (slash && QByteArray(slash + 1).endsWith(s->name)) {
                s->path = path;
                return 1;
            }
            return 0;
        },
        &search);
    return search.path;
}

} // namespace

struct OdbcCancel::Target {
    void *library = nullptr;
    Cancel cancel = nullptr;
    void *statement = nullptr;
};

OdbcCancel::OdbcCancel(void *connection, void *statement) : m_target(std::make_unique<Target>())
{
    static const auto getInfo = reinterpret_cast<GetInfo>(QLibrary::resolve(QStringLiteral("odbc"), 2, "SQLGetInfo"));
    if (!getInfo || !connection || !statement)
        return;
    char name[256] = {};
    short written = 0;
    void *driverStatement = statement; // in: the manager's handle; out: the driver's
    const auto succeeded = [](short result) { return result == 0 || result == 1; };
    if (!succeeded(getInfo(connection, SqlDriverName, name, sizeof name - 1, &written))
        || !succeeded(getInfo(connection, SqlDriverHstmt, &driverStatement, sizeof driverStatement, &written)))
        return;
    const QByteArray path = loadedPath(QByteArray(name));
    if (path.isEmpty())
        return;
    m_target->library = dlopen(path.constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (!m_target->library)
        return;
    m_target->cancel = reinterpret_cast<Cancel>(dlsym(m_target->library, "SQLCancel"));
    m_target->statement = driverStatement;
}

OdbcCancel::~OdbcCancel()
{
    if (m_target->library)
        dlclose(m_target->library);
}

bool OdbcCancel::operator()() const
{
    if (!m_target->cancel || !m_target->statement)
        return false;
    const short result = m_target->cancel(m_target->statement);
    return result == 0 || result == 1; // SQL_SUCCESS, SQL_SUCCESS_WITH_INFO
}
