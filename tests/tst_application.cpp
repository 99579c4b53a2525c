// The application layer: a failure in a handler is shown in the error box and
// goes no further, whether the handler was guarded or not.
#include "application.h"

#include "report_error.h"

#include <QTest>

#include <functional>
#include <stdexcept>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// Fails while handling any event of its own type.
class Failing : public QObject
{
public:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw ReportError(QStringLiteral("Tabela VENDITEM não encontrada."));
        return QObject::event(e);
    }
};

} // namespace

class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void guarded_data();
    void guarded();
    void unguardedHandlerStopsAtTheEventLoop();

private:
    QStringList m_errors;
};

void TestApplication::init()
{
    m_errors.clear();
    Application::errorBox = [this](QWidget *, const QString &message) { m_errors << message; };
}

void TestApplication::guarded_data()
{
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("succeeds") << std::function<void()>([] {}) << QStringList();
    QTest::newRow("report failure")
            << std::function<void()>([] { throw ReportError(QStringLiteral("Alias \"TAVORIN\" não encontrado.")); })
            << QStringList{QStringLiteral("Alias \"TAVORIN\" não encontrado.")};
    QTest::newRow("library failure") << std::function<void()>([] { throw std::runtime_error("sem memória"); })
                                     << QStringList{QStringLiteral("sem memória")};
    QTest::newRow("anything else") << std::function<void()>([] { throw 42; })
                                   << QStringList{QStringLiteral("Erro desconhecido.")};
}

void TestApplication::guarded()
{
    QFETCH(std::function<void()>, handler);
    QFETCH(QStringList, shown);

    const bool ok = Application::guarded(nullptr, handler);
    QCOMPARE(ok, shown.isEmpty());
    QCOMPARE(m_errors, shown);
}

void TestApplication::unguardedHandlerStopsAtTheEventLoop()
{
    Failing failing;
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&failing, &event), false);
    QCOMPARE(m_errors, QStringList{QStringLiteral("Tabela VENDITEM não encontrada.")});
}

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
