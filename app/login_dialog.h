#pragma once

#include "host_database.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;

// Asks for the user name and password of a host database server that wants
// a password none of the engine's own sources gave. The password is never
// logged or stored; the connection wipes the returned value once it is used.
class LoginDialog : public QDialog
{
    Q_OBJECT

public:
    LoginDialog(const QString &aliasName, const QString &user, bool failed, QWidget *parent = nullptr);
    ~LoginDialog() override;

    Credentials credentials() const;
    QLineEdit *userEdit() const { return m_user; }
    QLineEdit *passwordEdit() const { return m_password; }

private:
    QLabel *m_message;
    QLineEdit *m_user;
    QLineEdit *m_password;
};

// The window's credential prompt: shows the dialog; no value when cancelled.
std::optional<Credentials> askCredentials(const AliasDefinition &alias, const QString &user, bool failed);
