// The loader's datagram fuzz entry over its stored corpus and mutations of it, in every build.
#include "FuzzDatagrams.h"
#include "FuzzReplay.h"

#include <QtTest>

class LoaderFuzzTest : public QObject
{
    Q_OBJECT
private slots:
    void corpusAndMutations()
    {
        const QList<QByteArray> corpus =
            rc::testing::readCorpus(QStringLiteral(RC_SOURCE_DIR "/tests/loader/corpus"));
        QVERIFY(corpus.size() >= 10);
        // A fixed number of runs, cut short on a slow machine.
        QVERIFY(rc::testing::replayAndMutate(corpus, fuzzLoaderDatagram, 20000, 3000) > 100);
    }
};

QTEST_GUILESS_MAIN(LoaderFuzzTest)
#include "tst_loader_fuzz.moc"
