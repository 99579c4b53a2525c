#include "login_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginDialog::LoginDialog(const QString &aliasName, const QString &user, bool failed, QWidget *parent)
    : QDialog(parent), m_message(new QLabel(this)), m_user(new QLineEdit(user, this)), m_password(new QLineEdit(this))
{
    setWindowTitle(QStringLiteral("Conexão ao banco de dados"));
    QString text = QStringLiteral("O servidor do banco de dados \"%1\" pede usuário e senha.").arg(aliasName);
    if (failed)
        text = QStringLiteral("Usuário ou senha não aceitos pelo servidor. Tente novamente.\n") + text;
    m_message->setText(text);
    m_message->setWordWrap(true);
    m_password->setEchoMode(QLineEdit::Password);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Usuário:"), m_user);
    form->addRow(QStringLiteral("Senha:"), m_password);

    // Captions set here: Qt's own translations may not be installed.
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addLayout(form);
    layout->addWidget(buttons);

    (user.isEmpty() ? m_user : m_password)->setFocus();
}

LoginDialog::~LoginDialog()
{
    // Empties the field, which does not overwrite the characters: the
    // answer's copy is the one the connection wipes, and what Qt kept while
    // the password was typed is beyond reach here.
    m_password->clear();
}

Credentials LoginDialog::credentials() const { return {m_user->text().trimmed(), m_password->text()}; }

std::optional<Credentials> askCredentials(const AliasDefinition &alias, const QString &user, bool failed)
{
    LoginDialog dialog(alias.name, user, failed);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.credentials();
}
