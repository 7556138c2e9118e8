// The loader's window and dialogs on the offscreen platform, against the board simulator.
#include "LoaderRig.h"
#include "loader/LoaderSettings.h"
#include "loader/PasswordFile.h"
#include "loader/Texts.h"
#include "loader/gui/Appearance.h"
#include "loader/gui/Dialogs.h"
#include "loader/gui/LoaderWindow.h"
#include "loader/gui/WidgetMessageService.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QtTest>

using namespace loader;

namespace {

// Builds the loader window on top of the simulator rig, with the user's settings kept in a private
// temporary INI file; members are declared in this order so the window is destroyed before the
// settings it refers to, and both before the folder holding the file.
struct WindowRig : LoaderRig
{
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<TForm1> window;

    explicit WindowRig(boardsim::Options simOptions = quickSimOptions())
        : LoaderRig(simOptions)
    {
        // The settings must exist before the window, which takes a reference to them.
        settings = std::make_unique<QSettings>(dir.filePath("user.conf"), QSettings::IniFormat);
        window = std::make_unique<TForm1>(*engine, messages, *settings);
    }

    // After showing the window, waits for the engine's listening port to become nonzero, hands
    // that port to the simulator and then waits for the link; returns false if either wait passes
    // 5 seconds.
    bool open()
    {
        window->show();
        if (!QTest::qWaitFor([this] { return engine->listenPort() != 0; }, 5000))
            return false;
        sim->setLoaderPort(engine->listenPort());
        return QTest::qWaitFor([this] { return engine->linkUp(); }, 5000);
    }

    template <typename T> T* find(const QString& name) const { return window->findChild<T*>(name); }
    QLineEdit* field(const QString& name) const { return find<QLineEdit>(name); }
    QPushButton* button(const QString& name) const { return find<QPushButton>(name); }
    // Joins the twelve fields named prefix0 to prefix11 with spaces, so twelve empty fields give a
    // string of 11 spaces.
    QString octets(const QString& prefix) const
    {
        QStringList out;
        for (int i = 0; i < 12; ++i)
            out.append(field(prefix + QString::number(i))->text());
        return out.join(' ');
    }
    // A cell with no item reads as an empty string instead of dereferencing null.
    QString gridText(const QString& grid, int row, int column) const
    {
        const QTableWidgetItem* item = find<QTableWidget>(grid)->item(row, column);
        return item ? item->text() : QString();
    }
    // Fills four editor octets starting at field number first from a dotted address; the address
    // must have at least four parts.
    void typeAddress(int first, const QString& dotted)
    {
        const QStringList parts = dotted.split('.');
        for (int i = 0; i < 4; ++i)
            field(QStringLiteral("editorOctet%1").arg(first + i))->setText(parts[i]);
    }
    // value() with index -1 gives an empty string, so an empty log reads as an empty last line.
    QString lastLogLine() const { return window->logLines().value(window->logLines().size() - 1); }
};

// A failed open records the failure and returns from this helper only; the calling test goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// Each slot builds its own rig or dialog and drives it with simulated mouse and key events.
class WindowTest : public QObject
{
    Q_OBJECT
private slots:
    void identityAndConnection()
    {
        boardsim::Options o = quickSimOptions();
        o.serial = "987654";
        o.versionWord = 0x0103; // 3.2, purpose 0
        // Three extension slots: the first shows its count 2 in column 2 of the boards grid, the
        // middle pair 0xff shows as not installed, the third shows board 13's name.
        o.extensionSlots = {{{4, 2}, {0xff, 0}, {13, 1}}};
        WindowRig rig(o);
        // Before the link is up the identity fields and the connection label show their
        // placeholders and uploading is disabled.
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("Загрузчик ОАО ВЛН версия 1.2"));
        QCOMPARE(rig.field("identityAddress")->text(), QStringLiteral("не определён"));
        QCOMPARE(rig.field("identityVersion")->text(), QStringLiteral("не определена"));
        QCOMPARE(rig.find<QLabel>("connectionLabel")->text(), QStringLiteral("отсутствует"));
        QVERIFY(!rig.button("uploadButton")->isEnabled());
        QVERIFY(rig.open());
        QCOMPARE(rig.window->logLines().first(), QStringLiteral("Связь с платой установлена."));
        QCOMPARE(rig.field("identityAddress")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(rig.field("identitySerial")->text(), QStringLiteral("987654"));
        QCOMPARE(rig.field("identityVersion")->text(), QStringLiteral("3.2"));
        QCOMPARE(rig.field("identityPurpose")->text(), QStringLiteral("Сирин"));
        QVERIFY(rig.field("identitySerial")->isReadOnly());
        // The serial field is read-only, but a double click still selects its whole text.
        QTest::mouseDClick(rig.field("identitySerial"), Qt::LeftButton);
        QCOMPARE(rig.field("identitySerial")->selectedText(), QStringLiteral("987654"));
        // Bit 7 clear: the engineering parameters.
        QCOMPARE(rig.find<QLabel>("connectionLabel")->text(), QStringLiteral("первичное"));
        QCOMPARE(rig.octets("connectionOctet"),
                 QStringLiteral("192 168 154 1 255 255 255 0 192 168 154 124"));
        // Grids: the two main rows, and the three slots.
        QCOMPARE(rig.find<QTableWidget>("firmwareGrid")->rowCount(), 2);
        // Row 0 of the firmware grid is the processor program; the second row's column 3 shows
        // that nothing is installed there.
        QCOMPARE(rig.gridText("firmwareGrid", 0, 1), QStringLiteral("Программа процессора"));
        QCOMPARE(rig.gridText("firmwareGrid", 1, 3), QStringLiteral("Отсутствует"));
        QCOMPARE(rig.gridText("boardsGrid", 0, 1),
                 QStringLiteral("Плата расширения на 6 портов Ethernet 10/100Base-T"));
        QCOMPARE(rig.gridText("boardsGrid", 0, 2), QStringLiteral("2"));
        QCOMPARE(rig.gridText("boardsGrid", 1, 1), QStringLiteral("Не установлена"));
        QCOMPARE(rig.gridText("boardsGrid", 2, 1), QStringLiteral("Плата расширения портов СЛ и ТЧ"));
        // Once the link is up the five listed action buttons are enabled, while stop stays
        // disabled until a transfer runs.
        for (const char* name :
             {"uploadButton", "readButton", "writeButton", "restartButton", "exitLoaderButton"})
            QVERIFY2(rig.button(name)->isEnabled(), name);
        QVERIFY(!rig.button("stopButton")->isEnabled());
    }

    void readAndWriteWorkingParameters()
    {
        WindowRig rig;
        QVERIFY(rig.open());
        QTest::mouseClick(rig.button("readButton"), Qt::LeftButton);
        QTRY_COMPARE(rig.lastLogLine(), QStringLiteral("Сетевые параметры прочитаны."));
        QCOMPARE(rig.octets("editorOctet"), QStringLiteral("10 0 0 2 255 255 255 0 10 0 0 1"));

        rig.typeAddress(0, "192.168.1.10");
        rig.typeAddress(4, "255.255.255.0");
        rig.typeAddress(8, "192.168.1.1");
        QTest::mouseClick(rig.button("writeButton"), Qt::LeftButton);
        QTRY_COMPARE(rig.lastLogLine(), QStringLiteral("Сетевые параметры записаны."));
        // The editor order is address, mask, gateway, but the board holds address, gateway, mask,
        // as the expected bytes show.
        QCOMPARE(rig.sim->network(),
                 (std::array<quint8, 12>{192, 168, 1, 10, 192, 168, 1, 1, 255, 255, 255, 0}));
        // The board stored what it was sent, check sum 1498 included.
        QTest::mouseClick(rig.button("readButton"), Qt::LeftButton);
        // 1498 is the sum of the twelve octets: 192+168+1+10 = 371, plus 192+168+1+1 = 362, plus
        // 255*3+0 = 765; bytes 36 and 37 hold it low byte first, 0xDA then 0x05.
        QTRY_COMPARE(rig.engine->block().storedChecksum(), quint16(1498));
        QCOMPARE(rig.engine->block().bytes().mid(36, 2), QByteArray("\xda\x05", 2));

        // An octet of 256 stops the write before anything is written.
        rig.field("editorOctet3")->setText("256");
        // Count of command 12 before the attempt; the same count afterwards shows nothing was
        // sent.
        const int tablesWritten = rig.sim->commandCount(12);
        QTest::mouseClick(rig.button("writeButton"), Qt::LeftButton);
        QTRY_COMPARE(rig.messages.shown.size(), 1);
        QCOMPARE(rig.messages.shown[0].text, QStringLiteral("Неверно введён IP адрес."));
        // Gives any command that was sent after the message time to reach the simulator before
        // counting.
        QTest::qWait(100);
        QCOMPARE(rig.sim->commandCount(12), tablesWritten);
        // Octet 3 of the stored network still holds 10 from the earlier write, not the refused
        // 256.
        QCOMPARE(rig.sim->network()[3], quint8(10));

        QTest::mouseClick(rig.button("clearButton"), Qt::LeftButton);
        QCOMPARE(rig.octets("editorOctet"), QString(11, ' '));
    }

    void octetFocusRule()
    {
        // Focus changes need an exposed, active window, so the test waits for both before typing.
        WindowRig rig;
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        rig.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        rig.find<QTabWidget>("tabs")->setCurrentIndex(1);
        QLineEdit* first = rig.field("editorOctet0");
        first->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), first);
        // Non-digits are dropped as typed; three digits complete an octet and move focus to the
        // next field, while a single digit leaves it in place.
        QTest::keyClicks(first, "1a");
        QCOMPARE(first->text(), QStringLiteral("1")); // a letter is removed at once
        QTest::keyClicks(first, "92");
        QCOMPARE(first->text(), QStringLiteral("192"));
        QCOMPARE(QApplication::focusWidget(), rig.field("editorOctet1"));
        QTest::keyClicks(QApplication::focusWidget(), "168");
        QCOMPARE(QApplication::focusWidget(), rig.field("editorOctet2"));
        QTest::keyClicks(QApplication::focusWidget(), "1");
        QCOMPARE(QApplication::focusWidget(), rig.field("editorOctet2"));
        // The fourth IP octet leads to the first of the mask.
        rig.field("editorOctet3")->setFocus();
        QTest::keyClicks(rig.field("editorOctet3"), "100");
        QCOMPARE(QApplication::focusWidget(), rig.field("editorOctet4"));
        // Moving on places the cursor at position 0 of the next field.
        QCOMPARE(rig.field("editorOctet4")->cursorPosition(), 0);
        rig.field("editorOctet7")->setFocus();
        QTest::keyClicks(rig.field("editorOctet7"), "255");
        QCOMPARE(QApplication::focusWidget(), rig.field("editorOctet8"));
    }

    void leavingLoaderMode()
    {
        WindowRig rig;
        QVERIFY(rig.open());
        // With no firmware on the simulated board, leaving loader mode is refused with two log
        // lines and the simulator counts no command 3.
        QTest::mouseClick(rig.button("exitLoaderButton"), Qt::LeftButton);
        QCOMPARE(
            rig.window->logLines().mid(rig.window->logLines().size() - 2),
            (QStringList{"Выход из ручного режима не осуществлён.",
                         "Проверьте наличие программы процессора и конфигурации Альтеры основного модуля."}));
        QCOMPARE(rig.sim->commandCount(3), 0);

        // Firmware goes into slots 0, 1 and 2; after the read the grid names them pp2.mem, om4.rbf
        // and pr0v1.rbf.
        QVERIFY(rig.sim->installFirmware(0, 2, QByteArray(5000, 'p')));
        QVERIFY(rig.sim->installFirmware(1, 4, QByteArray(5000, 'o')));
        QVERIFY(rig.sim->installFirmware(2, 1, QByteArray(5000, 'e')));
        QTest::mouseClick(rig.button("readButton"), Qt::LeftButton); // brings the board's table
        QTRY_COMPARE(rig.gridText("firmwareGrid", 1, 3), QStringLiteral("om4.rbf"));
        QCOMPARE(rig.gridText("firmwareGrid", 0, 3), QStringLiteral("pp2.mem"));
        QCOMPARE(rig.gridText("firmwareGrid", 2, 3), QStringLiteral("pr0v1.rbf"));
        QCOMPARE(rig.gridText("firmwareGrid", 2, 0), QStringLiteral("0"));
        QCOMPARE(rig.gridText("firmwareGrid", 2, 4), QStringLiteral("05.03.2008"));
        QCOMPARE(rig.gridText("firmwareGrid", 2, 5), QStringLiteral("Ok"));
        int cleared = 0;
        // Replaces the ARP cache clearer with a counter so the test can check that leaving loader
        // mode calls it exactly once.
        rig.engine->setArpCacheClearer([&] { ++cleared; });
        QTest::mouseClick(rig.button("exitLoaderButton"), Qt::LeftButton);
        QTRY_COMPARE(rig.lastLogLine(), QStringLiteral("Запуск управляющей программы."));
        const QStringList lines = rig.window->logLines();
        QCOMPARE(lines.mid(lines.size() - 4),
                 (QStringList{"Начало инициализации платы.",
                              "Инициализация Альтеры основного модуля...  успешно завершена.",
                              "Инициализация Альтеры модуля c типом 0... успешно завершена.",
                              "Запуск управляющей программы."}));
        // Once the board leaves loader mode the window drops what it knew: empty grids,
        // placeholder identity, blank connection octets and a disabled exit button.
        QCOMPARE(rig.find<QTableWidget>("firmwareGrid")->rowCount(), 0);
        QCOMPARE(rig.find<QTableWidget>("boardsGrid")->rowCount(), 0);
        QCOMPARE(rig.find<QLabel>("connectionLabel")->text(), QStringLiteral("отсутствует"));
        QCOMPARE(rig.field("identityPurpose")->text(), QStringLiteral("не определено"));
        QCOMPARE(rig.octets("connectionOctet"), QString(11, ' '));
        QVERIFY(!rig.button("exitLoaderButton")->isEnabled());
        QCOMPARE(cleared, 1);

        // The board comes back in loader mode.
        rig.sim->returnToLoader();
        // The window notices the board again on its own, with no click, within 5 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(rig.button("exitLoaderButton")->isEnabled(), 5000);
    }

    // As the expected lines show, modes 0 and 1 start a new line while 2 and 3 add to the last
    // one, so a line ending in "... " followed by "*" twice becomes one line ending in two stars.
    void logModes()
    {
        WindowRig rig;
        rig.window->log("Удаление файла pp5.mem ...", 1);
        rig.window->log(" завершено.", 2);
        rig.window->log("Загрузка файла a... ", 0);
        rig.window->log("*", 3);
        rig.window->log("*", 2);
        rig.window->log("Сетевые параметры записаны.", 1);
        QCOMPARE(rig.window->logLines(),
                 (QStringList{"Удаление файла pp5.mem ... завершено.", "Загрузка файла a... **",
                              "Сетевые параметры записаны."}));
        QTest::mouseClick(rig.button("clearLogButton"), Qt::LeftButton);
        QVERIFY(rig.window->logLines().isEmpty());
        // On an empty log an appending mode starts the first line itself.
        rig.window->log(" дописано", 2);
        QCOMPARE(rig.window->logLines(), QStringList{" дописано"});
    }

    void uploadAndDeleteThroughTheWindow()
    {
        WindowRig rig;
        QVERIFY(rig.open());
        // With nothing chosen the queue label shows a placeholder and pressing upload only shows a
        // message.
        QCOMPARE(rig.find<QLabel>("queueLabel")->text(), QStringLiteral("[Не выбрано]"));
        QTest::mouseClick(rig.button("uploadButton"), Qt::LeftButton);
        QCOMPARE(rig.messages.shown.last().text, QStringLiteral("Не выбрано ни одного файла."));

        const QString pp = writeFirmware(rig.dir, "pp5.mem", 150000, 21);
        const QString om = writeFirmware(rig.dir, "om3.rbf", 20000, 22);
        // One chosen file shows its path in plain type; two show a bold group label instead.
        rig.window->setChosenFiles({pp});
        QCOMPARE(rig.find<QLabel>("queueLabel")->text(), pp);
        QVERIFY(!rig.find<QLabel>("queueLabel")->font().bold());
        rig.window->setChosenFiles({pp, om});
        QCOMPARE(rig.find<QLabel>("queueLabel")->text(), QStringLiteral("[Группа файлов]"));
        QVERIFY(rig.find<QLabel>("queueLabel")->font().bold());

        // The spy is made before the click so the finish signal can't be missed.
        QSignalSpy finished(rig.engine.get(), &LoaderEngine::uploadFinished);
        QTest::mouseClick(rig.button("uploadButton"), Qt::LeftButton);
        // While the upload runs, upload is disabled and stop enabled; on finish they swap back and
        // both progress bars return to 0.
        QVERIFY(!rig.button("uploadButton")->isEnabled());
        QVERIFY(rig.button("stopButton")->isEnabled());
        QVERIFY(finished.wait(10000));
        QCOMPARE(rig.gridText("firmwareGrid", 0, 3), QStringLiteral("pp5.mem"));
        QCOMPARE(rig.gridText("firmwareGrid", 1, 3), QStringLiteral("om3.rbf"));
        QVERIFY(rig.button("uploadButton")->isEnabled());
        QVERIFY(!rig.button("stopButton")->isEnabled());
        QCOMPARE(rig.find<QProgressBar>("fileProgress")->value(), 0);
        QCOMPARE(rig.find<QProgressBar>("totalProgress")->value(), 0);

        // Delete from the grid.
        QSignalSpy deleted(rig.engine.get(), &LoaderEngine::deleteFinished);
        // Column 6 of each grid row holds a delete button as a cell widget; row 1 is om3.rbf,
        // uploaded above.
        auto* remove = qobject_cast<QPushButton*>(rig.find<QTableWidget>("firmwareGrid")->cellWidget(1, 6));
        QVERIFY(remove);
        QCOMPARE(remove->text(), QStringLiteral("Удалить"));
        QVERIFY(remove->isEnabled());
        QTest::mouseClick(remove, Qt::LeftButton);
        // Deleting first asks for confirmation through the message service, naming the file, and
        // then goes ahead.
        QCOMPARE(rig.messages.asked.size(), 1);
        QCOMPARE(rig.messages.asked.last().text, QStringLiteral("Удалить прошивку om3.rbf?"));
        QVERIFY(deleted.wait(5000));
        QTRY_COMPARE(rig.gridText("firmwareGrid", 1, 3), QStringLiteral("Отсутствует"));
        QVERIFY(rig.window->logLines().contains("Удаление файла om3.rbf ... завершено."));

        // The chosen files and the tab are kept when the window closes.
        rig.find<QTabWidget>("tabs")->setCurrentIndex(1);
        // Closing saves the chosen files and the current tab to the rig's settings; a second
        // window built on the same settings starts on that tab.
        rig.window->close();
        QCOMPARE(readChosenFilesFrom(*rig.settings), (QStringList{pp, om}));
        TForm1 again(*rig.engine, rig.messages, *rig.settings);
        QCOMPARE(again.findChild<QTabWidget*>("tabs")->currentIndex(), 1);
    }

    void fileListDialog()
    {
        ScriptedMessages messages;
        // files() reports what remains of the given list after each removal.
        FileListDialog dialog({"/a/pp1.mem", "/b/om1.rbf", "/c/pe1.rbf"}, messages);
        dialog.show();
        auto* list = dialog.findChild<QListWidget*>("fileList");
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Список загружаемых прошивок"));
        list->item(0)->setSelected(true);
        // Backspace removes the selected item, and so does the Period key, as the next step shows.
        QTest::keyClick(list, Qt::Key_Backspace);
        QCOMPARE(dialog.files(), (QStringList{"/b/om1.rbf", "/c/pe1.rbf"}));
        list->item(1)->setSelected(true);
        QTest::keyClick(list, Qt::Key_Period);
        QCOMPARE(dialog.files(), QStringList{"/b/om1.rbf"});
        // Replaces the file chooser with a scripted answer and keeps the filter the dialog passed
        // in.
        struct Chooser : ScriptedMessages
        {
            QString filter;
            QStringList chooseFiles(const QString&, const QString& f) override
            {
                filter = f;
                return {"/d/pr1v2.rbf", "/e/pp3.mem"};
            }
        } chooser;
        FileListDialog adding({}, chooser);
        QTest::mouseClick(adding.findChild<QPushButton*>("addButton"), Qt::LeftButton);
        QCOMPARE(adding.files(), (QStringList{"/d/pr1v2.rbf", "/e/pp3.mem"}));
        // The filter handed to the chooser begins with the configuration-file entry.
        QVERIFY(chooser.filter.startsWith("Файлы конфигурации (*.mem, *.rbf)"));
        // Selecting every item and pressing remove empties the list.
        adding.findChild<QListWidget*>("fileList")->selectAll();
        QTest::mouseClick(adding.findChild<QPushButton*>("removeButton"), Qt::LeftButton);
        QVERIFY(adding.files().isEmpty());
    }

    void passwordWindow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.dll");
        ScriptedMessages messages;
        // The file is read again on each press of Enter, so a file written after the window was
        // made is picked up.
        PasswordWindow window(path, messages);
        QCOMPARE(window.windowTitle(), QStringLiteral("Сирин"));
        window.show();
        QTest::mouseClick(window.enterButton(), Qt::LeftButton);
        QCOMPARE(messages.shown.last().text,
                 QStringLiteral("Не могу открыть файл data.dll в текущей директории."));
        QVERIFY(window.isVisible());
        // 1023 bytes is one short of the size PasswordFile writes, so this file reads as damaged.
        writeFile(path, QByteArray(1023, 'x'));
        QTest::mouseClick(window.enterButton(), Qt::LeftButton);
        QCOMPARE(messages.shown.last().text, QStringLiteral("Файл data.dll поврежден."));

        QVERIFY(PasswordFile::write(path, "верный", 1000));
        window.field()->setText("неверный");
        QTest::mouseClick(window.enterButton(), Qt::LeftButton);
        QCOMPARE(messages.shown.last().caption, QStringLiteral("Ввод пароля"));
        QCOMPARE(messages.shown.last().text, QStringLiteral("Пароль введен неверно."));
        // A wrong password clears the field and keeps the window open for another try.
        QVERIFY(window.field()->text().isEmpty());
        QVERIFY(window.isVisible());
        window.field()->setText("верный");
        QTest::mouseClick(window.enterButton(), Qt::LeftButton);
        // The right password accepts the dialog, which hides it.
        QCOMPARE(window.result(), int(QDialog::Accepted));
        QVERIFY(!window.isVisible());
    }

    void passwordChange()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("data.dll");
        QVERIFY(PasswordFile::write(path, "old", 1000));
        ScriptedMessages messages;
        PasswordChangeDialog dialog(path, messages);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Изменение входного пароля"));
        dialog.show();
        // Types text into the single field and presses Enter, the way each step of the dialog is
        // driven.
        const auto enter = [&](const QString& text) {
            dialog.field()->setText(text);
            QTest::mouseClick(dialog.enterButton(), Qt::LeftButton);
        };
        QCOMPARE(dialog.prompt()->text(), QStringLiteral("Введите старый пароль"));
        // A wrong old password keeps the dialog at the Old step.
        enter("wrong");
        QCOMPARE(messages.shown.last().text, QStringLiteral("Старый пароль введен неверно."));
        QCOMPARE(messages.shown.last().caption, QStringLiteral("Ввод пароля"));
        QCOMPARE(dialog.state(), PasswordChangeDialog::State::Old);
        enter("old");
        QCOMPARE(dialog.prompt()->text(), QStringLiteral("Введите новый пароль"));
        // Seventeen characters are refused and the dialog stays at the New step.
        enter("12345678901234567"); // 17
        QCOMPARE(messages.shown.last().text, QStringLiteral("Длина пароля не более 16 знаков"));
        QCOMPARE(messages.shown.last().caption, QStringLiteral("Подтверждение пароля"));
        QCOMPARE(dialog.state(), PasswordChangeDialog::State::New);
        // Sixteen are accepted; the field is cleared and the dialog asks for the same password
        // again.
        enter("1234567890123456"); // 16
        QCOMPARE(dialog.prompt()->text(), QStringLiteral("Повторите ввод"));
        QVERIFY(dialog.field()->text().isEmpty());
        // A mismatching repeat drops back to the New step, so the next two entries are the new
        // password and its repeat.
        enter("something else");
        QCOMPARE(messages.shown.last().text, QStringLiteral("Ошибка ввода"));
        QCOMPARE(dialog.state(), PasswordChangeDialog::State::New);
        enter("1234567890123456");
        enter("1234567890123456");
        // After a matching repeat the file is rewritten; it reads back with the new password and
        // keeps its 1024-byte size.
        QCOMPARE(messages.shown.last().text, QStringLiteral("Пароль изменен"));
        QCOMPARE(dialog.state(), PasswordChangeDialog::State::Done);
        PasswordFile file;
        QCOMPARE(PasswordFile::read(path, file), PasswordFile::Status::Ok);
        QVERIFY(file.matches("1234567890123456"));
        QCOMPARE(QFileInfo(path).size(), 1024);
        // In the Done step Enter hides the dialog.
        QTest::mouseClick(dialog.enterButton(), Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.state(), PasswordChangeDialog::State::Old); // hiding starts over
        QCOMPARE(dialog.prompt()->text(), QStringLiteral("Введите старый пароль"));
    }

    // The window fits the free area of common small screens, the log's button included.
    void fitsSmallScreens_data()
    {
        // 1024x740 models a 1024x768 screen with 28 pixels taken by a panel.
        QTest::addColumn<QRect>("available");
        QTest::newRow("1280x800") << QRect(0, 0, 1280, 800);
        QTest::newRow("1024x768 with a panel") << QRect(0, 0, 1024, 740);
    }
    void fitsSmallScreens()
    {
        QFETCH(QRect, available);
        WindowRig rig;
        rig.window->fitToScreen(available);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        // geometry() excludes the window frame, so 30 pixels are added below the client area as an
        // allowance for the title bar before checking it fits.
        constexpr int kTitleBar = 30;
        const QRect shown = rig.window->geometry();
        QVERIFY2(available.contains(shown.adjusted(0, 0, 0, kTitleBar)),
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        for (const char* name : {"clearLogButton", "uploadButton", "exitLoaderButton"}) {
            QPushButton* b = rig.button(name);
            QVERIFY2(b->isVisible(), name);
            // Each button's rectangle, mapped into window coordinates, must lie inside the window,
            // not just be visible.
            QVERIFY2(rig.window->rect().contains(QRect(b->mapTo(rig.window.get(), QPoint()), b->size())),
                     name);
        }
        // The network tab scrolls rather than pushing the log off the window.
        rig.find<QTabWidget>("tabs")->setCurrentIndex(1);
        // The QTRY form waits for the tab switch to lay out the network page before checking.
        QTRY_VERIFY(rig.button("restartButton")->isVisible());
        QVERIFY(
            rig.window->rect().contains(QRect(rig.button("clearLogButton")->mapTo(rig.window.get(), QPoint()),
                                              rig.button("clearLogButton")->size())));
    }

    // A message box is wide enough for its caption (the box would otherwise size itself to a short text).
    void messageBoxCaptionShownWhole()
    {
        // makeBox returns an owning pointer to a box built without a parent.
        const auto box =
            WidgetMessageService::makeBox(QMessageBox::Information, text::kAppTitle,
                                          QStringLiteral("Пароль изменен"), QMessageBox::Ok, nullptr);
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QFont bold = QApplication::font();
        bold.setBold(true);
        // The box must be at least 100 pixels wider than the caption drawn in the application font
        // with bold set.
        QVERIFY2(box->width() >= QFontMetrics(bold).horizontalAdvance(text::kAppTitle) + 100,
                 qPrintable(QString::number(box->width())));
    }

    // Qt's own dialogs speak Russian: the file dialog and the standard buttons. The file dialog's type box
    // shows the filter's name alone; its patterns, both cases, still choose the files listed.
    void qtDialogsInRussian()
    {
        // Fails the test at once if Qt's own translations could not be installed.
        QVERIFY(installQtTranslations());
        const auto dialog = WidgetMessageService::makeFileDialog(QStringLiteral("Добавить"),
                                                                 FileListDialog::kFilter, nullptr);
        // Qt's own dialog rather than the platform's, so its buttons, type box and list view exist
        // as child widgets to inspect.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        QVERIFY(buttons);
        // Mnemonic ampersands are removed before comparing the button texts.
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text().remove('&'), QStringLiteral("Отмена"));
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text().remove('&'), QStringLiteral("Открыть"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        QVERIFY(types);
        QCOMPARE(types->count(), 1);
        QCOMPARE(types->itemText(0), QStringLiteral("Файлы конфигурации (*.mem, *.rbf)"));

        QTemporaryDir dir;
        // Of the three files, the upper-case PP1.MEM and om2.rbf match the filter's patterns while
        // notes.txt is left out, giving two rows.
        for (const char* name : {"PP1.MEM", "om2.rbf", "notes.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        dialog->setDirectory(dir.path());
        dialog->show();
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(view);
        // QFileSystemModel lists the directory asynchronously, so the row count is polled.
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 2);
    }

private:
    // Forwards to readChosenFiles with the settings the window saved into.
    static QStringList readChosenFilesFrom(QSettings& settings) { return readChosenFiles(settings); }
};

// Widgets need a full QApplication, unlike the settings tests.
QTEST_MAIN(WindowTest)
#include "tst_loader_window.moc"
