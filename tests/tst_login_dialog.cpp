// The login dialog the window shows when a host database server wants a password.
#include "login_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Answers the next modal dialog: types the password and presses the named button.
void answerNextDialog(const QString &password, const QString &button)
{
    QTimer::singleShot(0, [password, button] {
        auto *dialog = qobject_cast<LoginDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QTest::keyClicks(dialog->passwordEdit(), password); // typed, as a user would
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == button)
                b->click();
        }
    });
}

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void texts()
    {
        LoginDialog dialog(QStringLiteral("TAVORIN"), QStringLiteral("pavessa"), false);
        QStringList buttons;
        for (QPushButton *b : dialog.findChildren<QPushButton *>())
            buttons << b->text();
        buttons.sort();
        QCOMPARE(buttons, QStringList({QStringLiteral("Cancelar"), QStringLiteral("OK")}));
        QCOMPARE(dialog.userEdit()->text(), QStringLiteral("pavessa"));
        QCOMPARE(dialog.passwordEdit()->echoMode(), QLineEdit::Password);
        const QString message = dialog.findChild<QLabel *>()->text();
        QVERIFY2(message.contains(QLatin1String("TAVORIN")) && message.contains(QLatin1String("senha")),
                 qPrintable(message));
        QVERIFY(!message.contains(QLatin1String("Tente novamente")));

        LoginDialog again(QStringLiteral("TAVORIN"), QStringLiteral("pavessa"), true);
        QVERIFY(again.findChild<QLabel *>()->text().contains(QLatin1String("Tente novamente")));
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("given");
        QTest::newRow("OK") << "OK" << true;
        QTest::newRow("Cancelar") << "Cancelar" << false;
    }
    void answers()
    {
        QFETCH(QString, button);
        QFETCH(bool, given);
        AliasDefinition alias;
        alias.name = QStringLiteral("TAVORIN");
        answerNextDialog(QStringLiteral("s3nh@"), button);
        const std::optional<Credentials> c = askCredentials(alias, QStringLiteral("pavessa"), false);
        QCOMPARE(c.has_value(), given);
        if (given) {
            QCOMPARE(c->user, QStringLiteral("pavessa"));
            QCOMPARE(c->password, QStringLiteral("s3nh@"));
        }
    }

    // The answer holds the one copy of the password the dialog made, so the
    // connection's wipe overwrites it in place instead of a copy.
    void answeredPasswordIsTheOnlyCopy()
    {
        AliasDefinition alias;
        alias.name = QStringLiteral("TAVORIN");
        answerNextDialog(QStringLiteral("s3nh@"), QStringLiteral("OK"));
        std::optional<Credentials> c = askCredentials(alias, QStringLiteral("pavessa"), false);
        QVERIFY(c);
        QVERIFY(c->password.isDetached());
        c->wipePassword();
        QVERIFY(c->password.isEmpty());
    }

    // A wipe never writes under another holder of the same text (a
    // connection still opening with it): that copy stays as it was.
    void wipeLeavesASharedCopyAlone()
    {
        Credentials c{QStringLiteral("pavessa"), QString::fromLatin1("s3nh@")};
        const QString held = c.password;
        c.wipePassword();
        QVERIFY(c.password.isEmpty());
        QCOMPARE(held, QStringLiteral("s3nh@"));
    }
};

QTEST_MAIN(TestLoginDialog)
#include "tst_login_dialog.moc"
