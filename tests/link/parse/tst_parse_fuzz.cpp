// The parsers' fuzz entry run without a fuzzing engine: over the stored corpus, then over random mutations
// of it for a bounded time, so that every build checks them against whole-buffer parsing and for crashes.
#include "FuzzParsers.h"
#include "ReplySamples.h"

#include <QDir>
#include <QElapsedTimer>
#include <QtTest>

class FuzzTest : public QObject
{
    Q_OBJECT

    static QList<QByteArray> corpus()
    {
        QList<QByteArray> inputs;
        const QDir dir(QStringLiteral(RC_SOURCE_DIR "/tests/link/parse/corpus"));
        for (const QFileInfo& file : dir.entryInfoList(QDir::Files, QDir::Name)) {
            QFile f(file.filePath());
            if (f.open(QIODevice::ReadOnly))
                inputs << f.readAll();
        }
        return inputs;
    }
    static void run(const QByteArray& input)
    {
        fuzzParsers(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
    }

private slots:
    void storedCorpus()
    {
        const QList<QByteArray> inputs = corpus();
        QVERIFY(inputs.size() >= 10);
        for (const QByteArray& input : inputs)
            run(input);
    }

    void randomMutations()
    {
        QList<QByteArray> inputs = corpus() + samples::replies();
        QRandomGenerator random(42);
        QElapsedTimer timer;
        timer.start();
        int runs = 0;
        // A fixed number of runs, cut short on a slow machine.
        while (runs < 4000 && timer.elapsed() < 3000) {
            QByteArray input = inputs[random.bounded(int(inputs.size()))];
            if (random.bounded(2) == 0)
                input += inputs[random.bounded(int(inputs.size()))];
            input = samples::mutate(random, input);
            run(input);
            ++runs;
        }
        QVERIFY(runs > 20);
    }

    void longInputsAreNotCompared()
    {
        // Beyond the comparison limit the parsers still run over every byte.
        QByteArray input;
        while (input.size() < 20000)
            input += samples::replies().value(int(input.size()) % 30) + ">>>";
        run(input);
    }
};

QTEST_GUILESS_MAIN(FuzzTest)
#include "tst_parse_fuzz.moc"
