// The terminal window "Терминал": what the link receives, shown line by line; what the operator types.

#include "shell/TfmTrm.h"

#include <QCheckBox>
#include <QScrollBar>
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
        // Traffic the window could not keep up with is one line of its own.
        view->showReceived("oe");
        view->showDropped(123456);
        view->showReceived("100001>");
        QVERIFY(view->toPlainText().endsWith(
            QStringLiteral("100001>oe\n[... не показано байт: 123456 ...]\n100001>")));
    }

    // The view follows new lines after a click into the text; scrolled up it stays, back at the bottom it
    // follows again.
    void followsTheNewestLineUnlessScrolledUp()
    {
        TfmTrm trm;
        trm.resize(400, 200);
        trm.show();
        QVERIFY(QTest::qWaitForWindowExposed(&trm));
        TerminalView* view = trm.terminal();
        QScrollBar* bar = view->verticalScrollBar();
        int number = 0;
        auto lines = [&number](int count) {
            QByteArray bytes;
            for (int i = 0; i < count; ++i)
                bytes += "100001: LINE " + QByteArray::number(++number) + "\x1b" + "E";
            return bytes;
        };
        view->showReceived(lines(100));
        QVERIFY(bar->maximum() > 20);
        QCOMPARE(bar->value(), bar->maximum());

        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        view->showReceived(lines(50));
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view->toPlainText().endsWith(QStringLiteral("LINE 150\n")));

        bar->setValue(10);
        view->showReceived(lines(50));
        QCOMPARE(bar->value(), 10);

        bar->setValue(bar->maximum());
        view->showReceived(lines(50));
        QCOMPARE(bar->value(), bar->maximum());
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
