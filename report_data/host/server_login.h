#pragma once

#include "host_database.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <optional>

// What a server driver makes of a refused open.
struct LoginRefusal {
    // Set when asking for credentials cannot help: the failure to report.
    std::optional<QString> failure;
    // Otherwise the server wants credentials (again):
    QString user;          // the user name to offer
    bool refused = false;  // typed credentials were turned down
    QString withoutPrompt; // the failure when nobody can be asked
    QString lastFailure;   // the failure when the attempts run out
};

// Looks at why `db` did not open; `typed` holds what was sent, if anything.
using ClassifyRefusal = std::function<LoginRefusal(const std::optional<Credentials> &typed)>;

// Opens `db`, asking `prompt` for a user and password while the server
// refuses for want of them, a few times at most; throws ReportError with the
// driver's own message (`cancelled` when the user gives up). The typed
// password is handed to the connection for the open only.
void openWithLogin(QSqlDatabase &db, const AliasDefinition &alias, const CredentialPrompt &prompt,
                   const ClassifyRefusal &classify, const QString &cancelled);
