/*
 * Tries the connection first as it stands, then with typed credentials, until it opens or a
 * ReportError ends the loop; after each refusal the classifier's answer decides between failing
 * and asking again.
 */
#include "server_login.h"

#include "report_error.h"

void openWithLogin(QSqlDatabase &db, const AliasDefinition &alias, const CredentialPrompt &prompt,
                   const ClassifyRefusal &classify, const QString &cancelled)
{
    std::optional<Credentials> typed;
    // Declared after typed, so it is destroyed first and wipes the password on return and on throw
    // alike.
    struct Wipe {
        std::optional<Credentials> &typed;
        ~Wipe()
        {
            if (typed)
                typed->wipePassword();
        }
    } wipe{typed};

    for (int attempt = 0;; ++attempt) {
        if (typed) {
            db.setUserName(typed->user);
            db.setPassword(typed->password);
        }
        const bool opened = db.open();
        db.setPassword(QString()); // the open session no longer needs it
        if (opened)
            return;
        const LoginRefusal why = classify(typed);
        if (why.failure)
            throw ReportError(*why.failure);
        if (!prompt)
            throw ReportError(why.withoutPrompt);
        // Attempt 0 sends nothing typed, so at most four opens and three prompts happen.
        if (attempt >= 3)
            throw ReportError(why.lastFailure);
        const QString user = typed ? typed->user : why.user;
        if (typed)
            typed->wipePassword();
        typed = prompt(alias, user, why.refused);
        if (!typed)
            throw ReportError(cancelled);
    }
}
