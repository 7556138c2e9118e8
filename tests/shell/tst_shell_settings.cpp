// "Cистемные настройки": the autostart entry follows the box (and an entry of an earlier run is removed by
// unticking), a failure to write it is reported and the box stays; the colours; option 69 journalled only
// when something changed; the tray icon hidden while the dialog shows.
#include "ShellFixture.h"
#include "shell/Autostart.h"
#include "shell/KeptWindows.h"
#include "shell/ProgramSettings.h"
#include "shell/TfmFrameForm.h"
#include "shell/TfmPreferences.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTabWidget>
#include <QtTest>

using namespace rc::shell;

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void autostartFollowsTheBox();
    void colorsAndTheJournal();
    void pollIntervalIsStoredOnClose();

private:
    QTemporaryDir m_config;
};

void SettingsTest::initTestCase()
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    QCOMPARE(Autostart::entryPath(), m_config.filePath(QStringLiteral("autostart/ringcenter.desktop")));
}

void SettingsTest::autostartFollowsTheBox()
{
    ShellFixture f;
    auto* dialog = f.ctx().windows->get<TfmPreferences>();
    QCOMPARE(dialog->windowTitle(),
             QStringLiteral("Центр управления \"Магистраль-N4\" - <Системные настройки>"));
    QCOMPARE(dialog->pages()->tabText(0), QStringLiteral("Система"));
    QCOMPARE(dialog->pages()->tabText(1), QStringLiteral("Цвета"));

    // An entry left by an earlier run: the box starts unticked all the same; unticking removes the entry.
    QVERIFY(Autostart::enable(QStringLiteral("/old/ringcenter")));
    QVERIFY(!dialog->autostartBox()->isChecked());
    dialog->autostartBox()->setChecked(true);
    QFile entry(Autostart::entryPath());
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    entry.close();
    QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    QVERIFY2(text.contains(QStringLiteral("\nExec=\"") + QCoreApplication::applicationFilePath() + u'"'),
             qPrintable(text));
    dialog->autostartBox()->setChecked(false);
    QVERIFY(!Autostart::isEnabled());

    // A path that needs escaping in the entry's Exec line.
    QVERIFY(Autostart::entryText(QStringLiteral("/opt/my \"n4\"/$bin/ringcenter"))
                .contains("Exec=\"/opt/my \\\\\"n4\\\\\"/\\\\$bin/ringcenter\""));

    // The entry cannot be written (a file stands where its folder should be): the error box, the box stays.
    QFile blocker(m_config.filePath(QStringLiteral("autostart")));
    QVERIFY(QDir(m_config.filePath(QStringLiteral("autostart"))).removeRecursively());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    f.messages.clear();
    dialog->autostartBox()->setChecked(true);
    QVERIFY(!dialog->autostartBox()->isChecked());
    QCOMPARE(f.messages.shown.size(), 1);
    QCOMPARE(f.messages.shown.first().caption, QStringLiteral("Ошибка"));
    QVERIFY(QFile::remove(blocker.fileName()));
}

void SettingsTest::colorsAndTheJournal()
{
    ShellFixture f;
    TfmFrameForm* frame = f.shell->frame();
    auto* dialog = f.ctx().windows->get<TfmPreferences>();
    auto journalled = [&] { return f.journal().filter(QStringLiteral("69:")).size(); };

    // Shown and closed without a change: nothing journalled; the tray icon hides meanwhile.
    QVERIFY(frame->trayIconShown());
    dialog->show();
    QVERIFY(!frame->trayIconShown());
    dialog->close();
    QVERIFY(frame->trayIconShown());
    QCOMPARE(journalled(), 0);

    // A colour chosen from its swatch: the setting takes it and one event is journalled, with no text.
    dialog->show();
    QCOMPARE(dialog->redSwatch()->color(), QColor(Qt::magenta));
    f.messages.colors << QColor(10, 20, 30);
    dialog->redSwatch()->choose();
    QCOMPARE(f.ctx().settings->shapeRed(), QColor(10, 20, 30));
    QCOMPARE(dialog->redSwatch()->color(), QColor(10, 20, 30));
    f.messages.colors.clear();
    dialog->greenSwatch()->choose(); // cancelled: nothing changes
    QCOMPARE(f.ctx().settings->shapeGreen(), QColor(Qt::green));
    dialog->close();
    QCOMPARE(journalled(), 1);
    QCOMPARE(f.journal().filter(QStringLiteral("69:")).first(), QStringLiteral("69::0"));

    // Ticked and unticked again within one showing: no change, no event.
    dialog->show();
    dialog->autostartBox()->setChecked(true);
    dialog->autostartBox()->setChecked(false);
    dialog->close();
    QCOMPARE(journalled(), 1);
    // The frame's item opens it (right 8 granted while no live user exists).
    QTimer::singleShot(0, dialog, [dialog] { dialog->close(); });
    frame->actSystem->trigger();
    QCOMPARE(journalled(), 1);
}

// The polling pace on page "Система": shown from the setting, typed in, stored when the dialog closes (with
// option 69); closing without a change stores and journals nothing.
void SettingsTest::pollIntervalIsStoredOnClose()
{
    ShellFixture f;
    auto* dialog = f.ctx().windows->get<TfmPreferences>();
    auto journalled = [&] { return f.journal().filter(QStringLiteral("69:")).size(); };
    ProgramSettings::setPollIntervalMs(2500);
    dialog->show();
    QCOMPARE(dialog->pollIntervalBox()->value(), 2.5);
    dialog->close();
    QCOMPARE(journalled(), 0);

    dialog->show();
    QDoubleSpinBox* box = dialog->pollIntervalBox();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, QLocale().toString(0.5, 'f', 1));
    QTest::keyClick(dialog, Qt::Key_Escape); // typed but not yet taken by the box: still stored
    QVERIFY(!dialog->isVisible());
    QCOMPARE(ProgramSettings::pollIntervalMs(), 500);
    QCOMPARE(journalled(), 1);
}

QTEST_MAIN(SettingsTest)
#include "tst_shell_settings.moc"
