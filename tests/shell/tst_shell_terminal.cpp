// The terminal window "Терминал": what the link receives, shown line by line; what the operator types.

#include "shell/TfmTrm.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QtTest>

using namespace rc::shell;

class TerminalTest : public QObject
{
    Q_OBJECT
private slots:
    void showsLinesEndedByEscAndOneMoreCharacter()
    {
        TfmTrm trm;
        TerminalView* view = trm.terminal();
        view->showReceived("100001>oerr\x1b"
                           "E100001: OERR REPORT\x1b"
                           "EWEST=0\tTIME=5");
        QCOMPARE(view->toPlainText(), QStringLiteral("100001>oerr\n100001: OERR REPORT\nWEST=0\tTIME=5"));
        // A chunk may end between ESC and its companion, or in the middle of a line.
        view->showReceived("\x1b");
        view->showReceived("E1000");
        view->showReceived("01>\r");
        QCOMPARE(view->toPlainText(),
                 QStringLiteral("100001>oerr\n100001: OERR REPORT\nWEST=0\tTIME=5\n100001>"));
        QCOMPARE(trm.windowTitle(), QStringLiteral("Терминал"));
    }

    void typedKeysGoToTheLink()
    {
        TfmTrm trm;
        QSignalSpy typed(&trm, &TfmTrm::typed);
        QTest::keyClicks(trm.terminal(), "oerr");
        QTest::keyClick(trm.terminal(), Qt::Key_Return);
        QByteArray all;
        for (const QList<QVariant>& t : typed)
            all += t.at(0).toByteArray();
        QCOMPARE(all, QByteArray("oerr\r"));
    }

    void logSwitch()
    {
        TfmTrm trm;
        QSignalSpy switched(&trm, &TfmTrm::logSwitched);
        QCOMPARE(trm.logBox()->text(), QStringLiteral("Запись в текстовый файл с терминала"));
        trm.logBox()->setChecked(true);
        QCOMPARE(switched.size(), 1);
        QCOMPARE(switched.at(0).at(0).toBool(), true);
    }
};

QTEST_MAIN(TerminalTest)
#include "tst_shell_terminal.moc"
