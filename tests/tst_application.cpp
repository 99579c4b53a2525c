// The application layer: a failure in a handler is shown in the error box and
// goes no further, whether the handler was guarded or not; every kind of
// failure reads as a Portuguese message.
#include "application.h"
#include "recorded_boxes.h"

#include "failure_message.h"
#include "report_error.h"

#include <QTest>

#include <functional>
#include <memory>
#include <new>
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
    std::unique_ptr<RecordedBoxes> m_boxes;
};

void TestApplication::init()
{
    m_boxes.reset(); // the last one's hook goes before the new one's comes
    m_boxes = std::make_unique<RecordedBoxes>();
}

void TestApplication::guarded_data()
{
    QTest::addColumn<std::function<void()>>("handler");
    QTest::addColumn<QString>("doing");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("succeeds") << std::function<void()>([] {}) << QString() << QStringList();
    QTest::newRow("report failure") << std::function<void()>([] {
        throw ReportError(QStringLiteral("Alias \"TAVORIN\" não encontrado."));
    }) << QStringLiteral("salvar o relatório")
                                    << QStringList{QStringLiteral("Alias \"TAVORIN\" não encontrado.")};
    QTest::newRow("library failure") << std::function<void()>([] { throw std::runtime_error("disk full"); })
                                     << QString() << QStringList{QStringLiteral("Erro inesperado (disk full).")};
    QTest::newRow("library failure while saving")
        << std::function<void()>([] { throw std::runtime_error("disk full"); }) << QStringLiteral("salvar o relatório")
        << QStringList{QStringLiteral("Não foi possível salvar o relatório: erro inesperado (disk full).")};
    // A library's message in UTF-8 reads the same whatever the system's code page.
    QTest::newRow("library failure in Portuguese")
        << std::function<void()>([] { throw std::runtime_error("disco cheio: não há espaço"); }) << QString()
        << QStringList{QStringLiteral("Erro inesperado (disco cheio: não há espaço).")};
    QTest::newRow("out of memory") << std::function<void()>([] { throw std::bad_alloc(); }) << QString()
                                   << QStringList{
                                          QStringLiteral("Memória insuficiente. Feche outros programas ou escolha "
                                                         "um período menor e tente de novo.")};
    QTest::newRow("anything else") << std::function<void()>([] { throw 42; }) << QString()
                                   << QStringList{QStringLiteral("Erro desconhecido.")};
}

void TestApplication::guarded()
{
    QFETCH(std::function<void()>, handler);
    QFETCH(QString, doing);
    QFETCH(QStringList, shown);

    MessageBoxes boxes(nullptr);
    const bool ok = ::guarded(boxes, handler, doing);
    QCOMPARE(ok, shown.isEmpty());
    QCOMPARE(m_boxes->errors, shown);
    QCOMPARE(m_boxes->warnings, QStringList());
}

void TestApplication::unguardedHandlerStopsAtTheEventLoop()
{
    Failing failing;
    QEvent event(QEvent::User);
    QCOMPARE(QCoreApplication::sendEvent(&failing, &event), false);
    QCOMPARE(m_boxes->errors, QStringList{QStringLiteral("Tabela VENDITEM não encontrada.")});
}

int main(int argc, char *argv[])
{
    Application app(argc, argv);
    TestApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
