// Runs every stored input of fuzz/corpus/<target>/ through that target's entry
// point. Each one once found a fault or seeds the fuzzer; none may break a
// property again.
#include "entries.h"

#include <QDir>
#include <QFile>
#include <QTest>

// Rows come from the target list, not from the folders, so a corpus folder that matches no target
// name is not visited.
class TestFuzzRegress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { FuzzEntry::initialize(); }

    void storedInputs_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("file");
        const QDir corpus(qEnvironmentVariable("QUORLIN_SOURCE_DIR") + QStringLiteral("/fuzz/corpus"));
        // With the variable unset the path becomes /fuzz/corpus, and the message shows it.
        QVERIFY2(corpus.exists(), qPrintable(corpus.path()));
        for (const FuzzEntry::Target &t : FuzzEntry::targets()) {
            const QDir dir(corpus.filePath(QLatin1String(t.name)));
            const QStringList files = dir.entryList(QDir::Files, QDir::Name);
            // An empty or absent folder fails here; otherwise its target would pass without a
            // single input.
            QVERIFY2(!files.isEmpty(), qPrintable(QStringLiteral("no stored inputs for %1").arg(t.name)));
            for (const QString &f : files)
                QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(t.name, f))) << QString::fromLatin1(t.name)
                                                                                   << dir.filePath(f);
        }
    }

    void storedInputs()
    {
        QFETCH(QString, target);
        QFETCH(QString, file);
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray data = in.readAll();
        // The row carries the target's name only, so the entry is looked up again.
        for (const FuzzEntry::Target &t : FuzzEntry::targets())
            if (target == QLatin1String(t.name)) {
                // An empty string means that the properties held; other text says what broke and
                // becomes the failure message.
                const QString broken = t.run(data);
                QVERIFY2(broken.isEmpty(), qPrintable(broken));
                return;
            }
        // Reached only when the loop finds no target of that name.
        QFAIL("no such target");
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegress)
#include "tst_fuzzregress.moc"
