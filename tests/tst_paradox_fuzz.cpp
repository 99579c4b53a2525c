// Damaged Paradox tables: truncated files and flipped bytes in every table
// file and the memo file. Each read either succeeds or fails with a message
// naming the file; never a crash, a hang or a runaway allocation (the
// sanitizer build runs this too).
#include "paradox_fixture.h"

#include "paradox_loader.h"
#include "paradox_table.h"
#include "report_error.h"

#include <QTest>

#include <cstdint>

namespace {

// splitmix64: the same variants on every machine.
class Rng
{
public:
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Result in 0 to n - 1; an n of zero or less gives 0 instead of dividing by zero.
    qint64 below(qint64 n) { return n <= 0 ? 0 : qint64(next() % std::uint64_t(n)); }

private:
    std::uint64_t m_state;
};

// A file that cannot be opened reads as empty, which the test refuses before it damages anything.
QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void store(const QString &path, const QByteArray &bytes)
{
    // Truncating matters: a shorter variant written over a longer one would otherwise keep the old
    // tail.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

class TestParadoxFuzz : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void damagedFiles()
    {
        ParadoxFixture fx;
        fx.hostTables(150);
        fx.write(hostTableTypes());
        const QStringList files{QStringLiteral("VENDDEVO.DB"), QStringLiteral("VENDDEVO.MB"),
                                QStringLiteral("VENDITEM.DB"), QStringLiteral("ACADPROD.DB"),
                                QStringLiteral("APRDTRIB.DB")};
        // All originals are read before the first damage, so each file can be put back exactly.
        QHash<QString, QByteArray> originals;
        for (const QString &name : files)
            originals.insert(name, contents(fx.file(name)));

        // One sequence serves all the files in order: another file or loop count changes every
        // variant drawn after it.
        Rng rng(20261216);
        int variants = 0, failures = 0;
        for (const QString &name : files) {
            const QByteArray original = originals.value(name);
            QVERIFY(!original.isEmpty());
            QList<QByteArray> damaged;
            // 15 lengths below 2048 and 15 anywhere short of the full size; length 0, an empty
            // file, can come up too.
            for (int i = 0; i < 30; ++i) // truncations, more of them inside the header
                damaged.append(original.left(i < 15 ? rng.below(0x800) : rng.below(original.size())));
            for (int i = 0; i < 60; ++i) {
                QByteArray bytes = original;
                const int flips = 1 + int(rng.below(3));
                for (int k = 0; k < flips; ++k) {
                    // Odd variants hit the first 512 bytes, even ones any place in the file.
                    const qint64 at = i % 2 ? rng.below(qMin<qint64>(0x200, bytes.size())) : rng.below(bytes.size());
                    // The mask is 1 to 255, never 0, so each flip really changes its byte.
                    bytes[at] = char(bytes[at] ^ char(1 + rng.below(255)));
                }
                damaged.append(bytes);
            }
            for (const QByteArray &bytes : std::as_const(damaged)) {
                ++variants;
                store(fx.file(name), bytes);
                // A damaged memo file is reached through its table: VENDDEVO.MB is tested by
                // opening VENDDEVO.DB.
                const QString table = fx.file(name.left(name.size() - 3) + QStringLiteral(".DB"));
                try {
                    const ParadoxTable t(table);
                    ParadoxValue v;
                    // Every field of every record is decoded, because damage past the header may
                    // only show when a value is read.
                    t.forEachRecord([&](const char *record) {
                        for (int f = 0; f < t.fields().size(); ++f)
                            t.value(record, f, v);
                    });
                } catch (const ReportError &e) {
                    // Only ReportError counts as a refusal; any other exception escapes this
                    // handler.
                    ++failures;
                    QVERIFY2(e.message().contains(name.left(name.size() - 3)), qPrintable(e.message()));
                }
                // The whole load as a report run does it, now and then.
                if (variants % 5 == 0) {
                    // Either outcome will do here; what matters is that the load ends, and with no
                    // other kind of exception.
                    try {
                        ParadoxLoader loader(fx.folder(), {});
                        loader.refresh(QStringLiteral("select * from VENDITEM, VENDDEVO, ACADPROD"),
                                       {{QStringLiteral(":data1"), QVariant(QDate(2011, 1, 1))},
                                        {QStringLiteral(":data2"), QVariant(QDate(2011, 12, 31))}});
                    } catch (const ReportError &) {}
                }
            }
            // Puts the file back before the next one is damaged, so that each variant has a single
            // damaged file.
            store(fx.file(name), original);
        }
        qInfo("%d damaged variants, %d refused", variants, failures);
        // 5 files with 30 truncations and 60 byte changes each make 450 variants.
        QVERIFY(variants >= 400);
        // At least 113 of the 450 must be refused, so a reader that accepts nearly everything does
        // not pass.
        QVERIFY(failures > variants / 4);
    }
};

QTEST_GUILESS_MAIN(TestParadoxFuzz)
#include "tst_paradox_fuzz.moc"
