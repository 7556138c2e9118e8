// The access password file, the name lists, the chosen files and how the program is started.
#include "loader/LoaderSettings.h"
#include "loader/PasswordFile.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using namespace loader;

// Each test slot writes its files into one temporary folder shared by the whole test object, so
// slots that reuse a file name must remove or overwrite it first.
class SettingsTest : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object; its folder and everything in it is removed when the object
    // is destroyed after the last slot.
    QTemporaryDir dir_;

    QString path(const QString& name) const { return dir_.filePath(name); }

private slots:
    // Sizes one byte either side of the 1024 bytes that write produces, and an empty file, are all
    // expected to read as damaged.
    void passwordFileSizes_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("status");
        QTest::newRow("1023") << 1023 << int(PasswordFile::Status::Damaged);
        QTest::newRow("1025") << 1025 << int(PasswordFile::Status::Damaged);
        QTest::newRow("empty") << 0 << int(PasswordFile::Status::Damaged);
    }
    void passwordFileSizes()
    {
        QFETCH(int, size);
        QFETCH(int, status);
        // Each row gets its own file name from its size, e.g. size1023.dll, so rows never read
        // each other's files.
        const QString p = path(QStringLiteral("size%1.dll").arg(size));
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
        f.close();
        PasswordFile file;
        // A missing file gives a different status from a damaged one; this is checked once per
        // row, reusing the object the damaged read just filled.
        QCOMPARE(int(PasswordFile::read(p, file)), status);
        QCOMPARE(int(PasswordFile::read(path("missing.dll"), file)), int(PasswordFile::Status::CannotOpen));
    }

    // An empty password still produces a full 1024-byte file, which read accepts but reports as
    // needing no password.
    void emptyPasswordAsksNothing()
    {
        const QString p = path("none.dll");
        QVERIFY(PasswordFile::write(p, QString()));
        QCOMPARE(QFileInfo(p).size(), 1024);
        // The owner's alone, also when an older file was readable by others.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                            QFileDevice::WriteOther;
        QCOMPARE(QFileInfo(p).permissions() & others, QFileDevice::Permissions());
        QVERIFY(QFile::setPermissions(p, QFileInfo(p).permissions() | QFileDevice::ReadGroup |
                                             QFileDevice::ReadOther));
        QVERIFY(PasswordFile::write(p, QString()));
        QCOMPARE(QFileInfo(p).permissions() & others, QFileDevice::Permissions());
        PasswordFile file;
        QCOMPARE(PasswordFile::read(p, file), PasswordFile::Status::Ok);
        QVERIFY(!file.passwordRequired());
        QVERIFY(file.matches(QString()));
        QVERIFY(!file.matches("x"));
    }

    // Length is counted in characters, not encoded bytes: the 16-character row holds 14 Cyrillic
    // letters, 30 bytes in UTF-8, and is still stored, while 17 Latin letters are refused.
    void passwordLengths_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("stored");
        QTest::newRow("16") << QString("абвгдежзийклмн16") << true;
        QTest::newRow("17") << QString("abcdefghijklmnopq") << false;
        QTest::newRow("1") << QString("1") << true;
    }
    void passwordLengths()
    {
        QFETCH(QString, password);
        QFETCH(bool, stored);
        const QString p = path("len.dll");
        // The rows share len.dll, so a file stored by an earlier row must not make the refused
        // row's existence check pass.
        QFile::remove(p);
        QCOMPARE(PasswordFile::write(p, password, 1000), stored);
        if (!stored) {
            // A refused password leaves no file at all rather than an empty or partial one.
            QVERIFY(!QFile::exists(p));
            return;
        }
        PasswordFile file;
        QCOMPARE(PasswordFile::read(p, file), PasswordFile::Status::Ok);
        QVERIFY(file.passwordRequired());
        QVERIFY(file.matches(password));
        // chopped(1) drops the last character, so a prefix of the right password must not match.
        QVERIFY(!file.matches(password.chopped(1)));
        QVERIFY(!file.matches(QString()));
    }

    void passwordNeverInClear()
    {
        const QString secret = QStringLiteral("Sekret-Пароль42");
        const QString a = path("a.dll");
        const QString b = path("b.dll");
        QVERIFY(PasswordFile::write(a, secret));
        QVERIFY(PasswordFile::write(b, secret));
        QFile fa(a), fb(b);
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        const QByteArray bytesA = fa.readAll();
        const QByteArray bytesB = fb.readAll();
        QCOMPARE(bytesA.size(), 1024);
        // The secret is searched for in UTF-8, in Latin-1 (where Qt turns each Cyrillic letter
        // into '?') and as its plain ASCII start alone.
        for (const QByteArray& form : {secret.toUtf8(), secret.toLatin1(), QByteArray("Sekret")}) {
            QVERIFY(!bytesA.contains(form));
            // Nor simply scrambled byte by byte with one key.
            for (int key = 1; key < 256; ++key) {
                // Keys run from 1 to 255; key 0 would leave the form unchanged, which the check
                // above already covers.
                QByteArray x = form;
                for (char& c : x)
                    c = char(c ^ key);
                QVERIFY(!bytesA.contains(x));
            }
        }
        QVERIFY(bytesA != bytesB); // fresh random bytes and salt every time
        PasswordFile file;
        QCOMPARE(PasswordFile::read(b, file), PasswordFile::Status::Ok);
        QVERIFY(file.matches(secret));
    }

    // Bytes follow i*37+11 cut to one byte, so the first are 11, 48, 85; the size is right, so
    // read must succeed, and whether a password is then required depends on the content, so only
    // the required case is checked further.
    void randomFileAsksForAPasswordNobodyKnows()
    {
        const QString p = path("random.dll");
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QByteArray junk(1024, '\0');
        for (int i = 0; i < junk.size(); ++i)
            junk[i] = char(i * 37 + 11);
        f.write(junk);
        f.close();
        PasswordFile file;
        QCOMPARE(PasswordFile::read(p, file), PasswordFile::Status::Ok);
        if (file.passwordRequired())
            QVERIFY(!file.matches(QString()));
    }

    // Only a lone, lower-case -p is expected to select password change: an extra argument before
    // or after it, or -P, leaves the normal start.
    void startModes_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("change");
        QTest::newRow("none") << QStringList{} << false;
        QTest::newRow("-p") << QStringList{"-p"} << true;
        QTest::newRow("-p and another") << QStringList{"-p", "x"} << false;
        QTest::newRow("another and -p") << QStringList{"--listen-port", "-p"} << false;
        QTest::newRow("-P") << QStringList{"-P"} << false;
    }
    void startModes()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, change);
        QCOMPARE(startModeFor(args) == StartMode::ChangePassword, change);
    }

    // The file starts with just two entries in Devices and no Firmwares or Boards sections.
    void nameListsWrittenWithDefaults()
    {
        const QString ini = path("VLNLoader.ini");
        {
            QSettings custom(ini, QSettings::IniFormat);
            // Indices 0 and 2 are set, leaving a gap at 1 inside a section that exists.
            custom.setValue("Devices/0", "Своё семейство");
            custom.setValue("Devices/2", "Третье");
        }
        const NameLists names = loadNameLists(ini);
        QCOMPARE(names.purpose(0), QStringLiteral("Своё семейство"));
        QCOMPARE(names.purpose(1), QStringLiteral("неизвестно")); // the section exists: no defaults in it
        QCOMPARE(names.firmware(9), QStringLiteral("Плата расширения на 1 поток E3 (34,368Мбит/с)"));
        QCOMPARE(names.board(13), QStringLiteral("Плата расширения портов СЛ и ТЧ"));
        // Index 8 has no default firmware name, so the lookup gives a fixed unknown-type text.
        QCOMPARE(names.firmware(8), QStringLiteral("Тип неизвестен"));

        QSettings written(ini, QSettings::IniFormat);
        QCOMPARE(written.value("Firmwares/2").toString(),
                 QStringLiteral("Плата расширения на 22 потока E1 (2,048Мбит/с)"));
        // The written Boards section and the firmware list share this text, Boards/10 matching
        // firmware 13.
        QCOMPARE(written.value("Boards/10").toString(), names.firmware(13));
        // Loading wrote the two missing sections with their defaults back into the file and added
        // no other group.
        QCOMPARE(written.childGroups(), (QStringList{"Boards", "Devices", "Firmwares"}));
        // Read again: the same lists.
        const NameLists again = loadNameLists(ini);
        QCOMPARE(again.firmwares, names.firmwares);
        QCOMPARE(again.boards, names.boards);
    }

    // QSettings' INI format reads an unquoted value containing commas as a string list; the name
    // must still come back whole, commas included.
    void handEditedValueWithCommas()
    {
        const QString ini = path("hand.ini");
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Boards]\n0=Плата на 22 потока E1 (2,048Мбит/с)\n");
        f.close();
        QCOMPARE(loadNameLists(ini).board(0), QStringLiteral("Плата на 22 потока E1 (2,048Мбит/с)"));
    }

    // A folder that holds the program gets the ini beside it; a folder that does not exist sends
    // it to a per-user location under a VLNLoader folder.
    void nameListsLocationFallsBack()
    {
        QCOMPARE(nameListsLocation(dir_.path()).path, path("VLNLoader.ini"));
        QVERIFY(nameListsLocation(dir_.path()).besideProgram);
        const NameListsLocation elsewhere = nameListsLocation(path("no-such-folder"));
        QVERIFY(!elsewhere.besideProgram);
        QVERIFY(elsewhere.path.endsWith("/VLNLoader/VLNLoader.ini"));
        // Installed with the system's packages: never beside the program, even where it may write.
        QVERIFY(!nameListsLocation(QStringLiteral("/usr/bin")).besideProgram);
    }

    // The paths include a space and an apostrophe to check they survive the round trip through the
    // INI file.
    void chosenFilesRewritten()
    {
        QSettings settings(path("user.conf"), QSettings::IniFormat);
        writeChosenFiles(settings, {"/a/pp5.mem", "/b/om 3.rbf", "/c/pr1v1'.rbf"});
        QCOMPARE(readChosenFiles(settings), (QStringList{"/a/pp5.mem", "/b/om 3.rbf", "/c/pr1v1'.rbf"}));
        writeChosenFiles(settings, {"/x/pe1.rbf"});
        QCOMPARE(readChosenFiles(settings), QStringList{"/x/pe1.rbf"});
        // Writing a shorter list removes the keys left by the longer one rather than leaving them
        // behind.
        QVERIFY(!settings.contains("FileList/File1"));
        writeActiveTab(settings, 2);
        QCOMPARE(readActiveTab(settings), 2);
    }
};

// No widgets are created here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_loader_settings.moc"
