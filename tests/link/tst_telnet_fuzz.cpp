// The TELNET codec and reply buffer fuzz entry over its stored corpus and mutations of it, in every build.
#include "FuzzReplay.h"
#include "FuzzTelnet.h"

#include <QtTest>

class TelnetFuzzTest : public QObject
{
    Q_OBJECT
private slots:
    void corpusAndMutations()
    {
        const QList<QByteArray> corpus =
            rc::testing::readCorpus(QStringLiteral(RC_SOURCE_DIR "/tests/link/telnet-corpus"));
        QVERIFY(corpus.size() >= 8);
        // A fixed number of runs, cut short on a slow machine.
        QVERIFY(rc::testing::replayAndMutate(corpus, fuzzTelnetReplies, 20000, 3000) > 100);
    }
};

QTEST_GUILESS_MAIN(TelnetFuzzTest)
#include "tst_telnet_fuzz.moc"
