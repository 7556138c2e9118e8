/*
 * Checks that a label keeps a Cyrillic caption as sixteen characters.
 */
#include <QLabel>
#include <QtTest>

class SmokeTest : public QObject
{
    Q_OBJECT
private slots:
    void cyrillicCaption()
    {
        QLabel label(QStringLiteral("Центр управления"));
        QCOMPARE(label.text().size(), 16);
    }
};

QTEST_MAIN(SmokeTest)
#include "tst_smoke.moc"
