/*
 * Turns the board's start-up status reports and text replies into log entries. startupReport uses
 * the main-module table for module type 0 and the extension-module table for any other type. Each
 * table maps a status number to zero, one or two entries, and a status it does not list gives an
 * empty list. boardText decodes the bytes of a text reply with Windows-1251.
 */
#include "loader/StartupReport.h"

#include "loader/Firmware.h"
#include "loader/Texts.h"

namespace loader {

namespace {

// 36 blanks lead the second line of statuses 21 and 22 of an extension module.
const QString kIndent = QString(36, QLatin1Char(' '));

QList<LogEntry> mainModule(int status)
{
    // Statuses 4 to 6 give LogLine entries; the other listed statuses give LogAppend entries.
    const auto appended = [](const QString& t) { return QList<LogEntry>{{t, LogAppend}}; };
    const auto line = [](const QString& t) { return QList<LogEntry>{{t, LogLine}}; };
    switch (status) {
    case 0:
        return appended(text::kSucceeded);
    case 1:
        return appended(QStringLiteral("ОШИБКА: После завершения загрузки произошла ошибка. nStatus->0."));
    case 2:
        return appended(QStringLiteral("ОШИБКА: После завершения загрузки произошла ошибка. ConfDone=0."));
    case 3:
        return appended(QStringLiteral("ОШИБКА: Неверная версия прошивки Альтеры основного модуля."));
    case 4:
        return line(QStringLiteral("Инициализация Альтеры основного модуля... "));
    case 5:
        return line(QStringLiteral("ОШИБКА: в ПЗУ не обнаружено конфигурации Альтеры."));
    case 6:
        return line(QStringLiteral("ОШИБКА: в ПЗУ не обнаружено управляющей программы."));
    case 21:
        return appended(QStringLiteral(
            "ОШИБКА: Ошибка подготовки Альтеры к загрузке. После установки nCONFIG->0 nSTATUS<>0."));
    case 22:
        return appended(QStringLiteral(
            "ОШИБКА: Ошибка подготовки Альтеры к загрузке. После установки nCONFIG->1 nSTATUS<>1."));
    case 23:
        return appended(QStringLiteral("ОШИБКА: Ошибка загрузки Альтеры. В процессе загрузки nSTATUS->0."));
    default:
        return {};
    }
}

// "c типом" below is written with the Latin letter c, as the board's reports have always read;
// only status 4 uses the Cyrillic letter.
QList<LogEntry> extensionModule(int moduleType, int status)
{
    // x is the number shownModuleType gives for the module type, written in decimal; it goes into
    // every message that names the module.
    const QString x = QString::number(shownModuleType(moduleType));
    const auto line = [](const QString& t) { return QList<LogEntry>{{t, LogLine}}; };
    switch (status) {
    case 0:
        // Success gives the same appended kSucceeded entry as for the main module.
        return {{text::kSucceeded, LogAppend}};
    case 1:
        return line(QStringLiteral("ОШИБКА: После завершения загрузки Альтеры модуля c типом ") + x +
                    QStringLiteral(" произошла ошибка. nStatus->0."));
    case 2:
        return line(QStringLiteral("ОШИБКА: После завершения загрузки Альтеры модуля c типом ") + x +
                    QStringLiteral(" произошла ошибка. ConfDone=0."));
    case 3:
        return line(QStringLiteral("ОШИБКА: Неверная версия прошивки Альтеры модуля c типом ") + x);
    case 4:
        return line(QStringLiteral("ОШИБКА: Отсутствует прошивка для Альтеры модуля с типом ") + x);
    case 5:
        return line(QStringLiteral("ОШИБКА: Отсутствует прошивка для кристаллов на портах Ethernet."));
    case 6:
        return {
            {QStringLiteral("ОШИБКА: Работа с платой остановлена."), LogLine},
            {QStringLiteral("Проверьте наличие программы процессора и прошивки Альтеры основного модуля."),
             LogLine}};
    case kControlProgramStarted:
        return line(QStringLiteral("Запуск управляющей программы."));
    // Statuses 21 and 22 each give two LogLine entries, the second led by kIndent.
    case 21:
        return {{QStringLiteral("ОШИБКА: Ошибка подготовки Альтеры модуля c типом ") + x +
                     QStringLiteral(" к загрузке."),
                 LogLine},
                {kIndent + QStringLiteral("После установки nCONFIG->0 nSTATUS<>0."), LogLine}};
    case 22:
        return {{QStringLiteral("ОШИБКА: Ошибка подготовки Альтеры модуля c типом ") + x +
                     QStringLiteral(" к загрузке."),
                 LogLine},
                {kIndent + QStringLiteral("После установки nCONFIG->1 nSTATUS<>1."), LogLine}};
    case 23:
        return line(QStringLiteral("ОШИБКА: Ошибка загрузки Альтеры модуля c типом ") + x +
                    QStringLiteral(". В процессе загрузки nSTATUS->0."));
    case 99:
        return line(QStringLiteral("Инициализация Альтеры модуля c типом ") + x + QStringLiteral("..."));
    default:
        return {};
    }
}

// Windows-1251, upper half from 0x80 to 0xBF; 0xC0..0xFF are А..я.
constexpr char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};

} // namespace

QList<LogEntry> startupReport(int moduleType, int status)
{
    // Status 99 and kControlProgramStarted appear only in the extension table, so for type 0 they
    // log nothing.
    return moduleType == 0 ? mainModule(status) : extensionModule(moduleType, status);
}

QString boardText(QByteArrayView bytes)
{
    QString out;
    // At most 80 bytes are decoded, and a zero byte ends the text early; an empty reply or one
    // that starts with zero gives an empty string.
    const qsizetype n = qMin<qsizetype>(bytes.size(), 80);
    out.reserve(n);
    for (qsizetype i = 0; i < n; ++i) {
        const auto c = quint8(bytes[i]);
        if (c == 0)
            break;
        // Bytes below 0x80 are taken as they are, and 0x80..0xBF are looked up at c - 0x80.
        // 0xC0..0xFF map straight onto U+0410..U+044F, so 0xC0 gives U+0410 and 0xFF gives U+044F.
        if (c < 0x80)
            out.append(QChar(c));
        else if (c < 0xC0)
            out.append(QChar(kCp1251High[c - 0x80]));
        else
            out.append(QChar(char16_t(0x0410 + (c - 0xC0))));
    }
    return out;
}

} // namespace loader
