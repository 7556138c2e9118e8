/*
 * Supplies the default names for device purposes, firmware types and extension boards, and looks a
 * code up with fallback text. Firmware types 0 and 1 have fixed names, and every extension board's
 * name is reused as a firmware name under a shifted type number. A code missing from a list falls
 * back to a fixed text instead of an empty string.
 */
#include "loader/NameLists.h"

#include "loader/Texts.h"

namespace loader {

NameLists NameLists::defaults()
{
    NameLists n;
    n.devices = {
        {0, QStringLiteral("Сирин")},
        {1, QStringLiteral("ДВН")},
        {2, QStringLiteral("Магистраль-N4")},
    };
    // These two long texts become board types 10 and 11, and therefore firmware types 13 and 14.
    const QString dataPorts2 = QStringLiteral(
        "Плата расширения на 2 порта передачи данных, у которых пользователь может индивидуально назначить "
        "один из следующих типов интерфейсов: V.35; V.36; X.21; RS-530A; RS-530; RS-232C/V.28/V.24");
    const QString dataPorts1 = QStringLiteral(
        "Плата расширения на 1 порт передачи данных, у которого пользователь может индивидуально назначить "
        "один из следующих типов интерфейсов: V.35; V.36; X.21; RS-530A; RS-530; RS-232C/V.28/V.24");
    const QStringList boards = {
        QStringLiteral("Плата расширения на 22 потока E1 (2,048Мбит/с)"),
        QStringLiteral("Плата расширения на 11 потоков E1 (2,048Мбит/с)"),
        QStringLiteral("Плата расширения на 2 потока E2 (8,448Мбит/с)"),
        QStringLiteral("Плата расширения на 1 поток E2 (8,448Мбит/с)"),
        QStringLiteral("Плата расширения на 6 портов Ethernet 10/100Base-T"),
        QStringLiteral("Плата расширения на 1 порт Ethernet 10/100Base-T"),
        QStringLiteral("Плата расширения на 1 поток E3 (34,368Мбит/с)"),
        QStringLiteral("Плата расширения на 1 порт Ethernet 100Base-FX (передача по оптическому волокну)"),
        QStringLiteral("Плата расширения на 1 порт Ethernet 1000Base-T"),
        QStringLiteral("Плата расширения на 1 порт Ethernet 1000Base-LX (передача по оптическому волокну)"),
        dataPorts2,
        dataPorts1,
        QStringLiteral("Плата расширения на 8 портов Ethernet 10/100Base-T (для ДВН-1)"),
        QStringLiteral("Плата расширения портов СЛ и ТЧ"),
    };
    // Board types are the list positions, 0 to 13.
    for (int i = 0; i < boards.size(); ++i)
        n.boards.insert(i, boards[i]);
    // This assignment sets types 0 and 1; the loop below then adds board names, so board 5 becomes
    // firmware 7 and board 6 becomes firmware 9, and firmware 8 has no default name.
    n.firmwares = {
        {0, QStringLiteral("Программа процессора")},
        {1, QStringLiteral("Конфигурация Альтеры основного модуля")},
    };
    // Extension firmware types follow the board types, skipping type 8.
    for (int i = 0; i < boards.size(); ++i)
        n.firmwares.insert(i <= 5 ? i + 2 : i + 3, boards[i]);
    return n;
}

QString NameLists::purpose(int code) const
{
    // A purpose code not in the devices list gets the "not listed" text, while firmware and board
    // lookups fall back to the unknown-type text.
    return devices.value(code, text::kPurposeNotListed);
}

QString NameLists::firmware(int type) const
{
    // Type 8, for instance, gets the unknown-type text unless the ini names it.
    return firmwares.value(type, text::kUnknownType);
}

QString NameLists::board(int type) const
{
    return boards.value(type, text::kUnknownType);
}

} // namespace loader
