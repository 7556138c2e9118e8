/*
 * Holds the built-in rows of the dictionary tables as static lists, each built once on its first
 * call, and the V35Lists look-up of V.35 port setting values. The lists can be filled from those
 * built-in rows or read from V35CmdName. Option codes run 1..90 and 100..117: the two group-1 rows
 * come first, then tracts, user actions, VC-3, Ethernet and marker rows. The code formulas in
 * tractOption and ethernetOption let a caller map a port straight to its option.
 */
#include "db/Dictionaries.h"

#include "db/SqlUtil.h"

namespace rc::db {

namespace {

QString u8(const char* text)
{
    return QString::fromUtf8(text);
}

QList<Option> buildOptions()
{
    QList<Option> list = {{1, 1, u8("Запад")}, {2, 1, u8("Восток")}};
    // Tract names begin with the Cyrillic capital Es (U+0421).
    for (int board = 1; board <= 3; ++board) {
        for (int n = 1; n <= 21; ++n)
            list << Option{Dictionaries::tractOption(board, n), 2, u8("С%1.%2").arg(board).arg(n)};
    }
    const char* userActions[] = {"Старт программы",
                                 "Завершение работы программы",
                                 "Регистрация пользователя",
                                 "Изменение системных настроек",
                                 "Работа с оптическими кольцами",
                                 "Работа с пунктами связи",
                                 "Работа с матрицей потоков",
                                 "Просмотр информации о полукомплекте",
                                 "Работа с SNCP",
                                 "Настройки пользователей",
                                 "Чистка журнала статистики",
                                 "Восстановление контроля управления",
                                 "Задание резервного тракта",
                                 "Сброс полукомплекта",
                                 "Сброс ошибок"};
    // Codes go on from 66, just after the last tract code. The fifteen user actions take 66..80
    // and the six VC-3 rows take 81..86.
    int kod = 66;
    for (const char* name : userActions)
        list << Option{kod++, 3, u8(name)};
    const char* vc3[] = {"W.100", "W.200", "W.300", "E.100", "E.200", "E.300"};
    for (const char* name : vc3)
        list << Option{kod++, 4, u8(name)};
    // Ethernet codes come from ethernetOption, not from kod: 87..90 for board 1 ports 1..4, then
    // 100..113. Codes 91..99 are left out.
    for (int board = 1; board <= 3; ++board) {
        for (int port = 1; port <= 6; ++port) {
            list << Option{Dictionaries::ethernetOption(board, port), 5,
                           QStringLiteral("ETH%1.%2").arg(board).arg(port)};
        }
    }
    // These follow the last Ethernet code, 113.
    list << Option{114, 6, u8("J0 Запад")} << Option{115, 6, u8("J0 Восток")}
         << Option{116, 6, u8("J1 Запад")} << Option{117, 6, u8("J1 Восток")};
    return list;
}

// The group numbers match the V35Group values, Sync = 1 through LL = 10. Each group's rows are
// added in list order.
QList<V35Command> buildV35()
{
    QList<V35Command> list;
    auto add = [&list](int group, const char* cmd, const char* name) {
        list << V35Command{group, u8(cmd), u8(name)};
    };
    add(1, "A", "асинхронный");
    add(1, "S", "синхронный");
    add(2, "DTE", "терминал");
    add(2, "DCE", "модем");
    add(3, "V11", "V.11");
    add(3, "RS530A", "RS-530A");
    add(3, "RS530", "RS-530");
    add(3, "X21", "X.21");
    add(3, "V35", "V.35");
    add(3, "RS449/V36", "RS-449/V.36");
    add(3, "RS232/V28", "RS-232/V.28");
    add(4, "OFF", "выключено");
    const int asyncRates[] = {75,    150,   300,   600,   1200,   2400,   4800,   9600,  14400,
                              19200, 28800, 38400, 57600, 115200, 230400, 460800, 921600};
    int n = 1;
    // cmd is the 1-based place of the rate in the table: "1" names 75 and "17" names 921600.
    for (int rate : asyncRates)
        list << V35Command{4, QString::number(n++), QString::number(rate)};
    add(5, "OFF", "выключено");
    // cmd n names the rate 64·n: "1" is 64 and "32" is 2048. Then "33" and "34" follow as 4096 and
    // 8192.
    for (n = 1; n <= 32; ++n)
        list << V35Command{5, QString::number(n), QString::number(64 * n)};
    add(5, "33", "4096");
    add(5, "34", "8192");
    add(6, "N", "нет");
    add(6, "CR0", "CTS=RTS");
    add(6, "CR5", "CTS=RTS, задержка 5мс");
    add(6, "CR40", "CTS=RTS, задержка 40мс");
    add(7, "NC", "нет");
    add(7, "HC", "аппаратное");
    add(7, "SC", "программное(XON/XOR)");
    add(8, "POFF", "нет");
    add(8, "P", "четный");
    add(8, "NP", "нечетный");
    add(8, "M", "маркер (0)");
    add(8, "S", "пробел (1)");
    add(9, "R", "от удаленной системы");
    add(9, "I", "внутренняя");
    add(9, "E", "внешняя");
    add(10, "LO", "нет");
    add(10, "IL", "передача ПСП в RS и заворот в сторону тракта");
    add(10, "OL", "передача ПСП в тракт и заворот в RS");
    add(10, "BL", "заворот в сторону тракта и в RS");
    return list;
}

} // namespace

const QList<Category>& Dictionaries::categories()
{
    // The second value is the option group (Option::kodCateg) the category offers. For example, 4
    // offers the tracts and 15 the user actions; 0 matches no group that buildOptions makes.
    static const QList<Category> list = {
        {1, 1, u8("Ошибки по оптике")},
        {2, 1, u8("Ошибки типа нагрузки VC-4")},
        {3, 6, u8("Ошибки маркера оптического потока")},
        {4, 2, u8("Ошибки по трактам")},
        {5, 5, u8("Ошибки по портам Ethernet")},
        {6, 1, u8("Ошибки BIP-8 по каналам VC-3")},
        {7, 4, u8("Ошибки по каналам VC-3")},
        {8, 1, u8("Ошибка маркера VC-3 потока")},
        {9, 1, u8("Ошибки типа нагрузки по каналам VC-3")},
        {10, 2, u8("Переключение SNCP")},
        {11, 0, u8("Переключение источника синхронизации")},
        {12, 2, u8("Ошибка типа нагрузки VC-12")},
        {13, 5, u8("Изменение состояние порта Ethernet")},
        {14, 2, u8("Ошибка маркера J2 потока")},
        {15, 3, u8("Работа пользователя")},
    };
    return list;
}

const QList<Option>& Dictionaries::options()
{
    // A function-local static: C++ builds it once, on the first call, even when several threads
    // call at the same time.
    static const QList<Option> list = buildOptions();
    return list;
}

const QList<PlateType>& Dictionaries::plates()
{
    // The "Е" of "Е1" is the Cyrillic capital Ie (U+0415); the E1 board has 21 ports.
    static const QList<PlateType> list = {
        {11, QString(), 0, false, 0, 0, -1},
        {1, u8("Плата расширения на 22 потока Е1(2,048Мбит/с)"), 21, false, 1, 1, 0},
        {6, u8("Плата расширения на 6 портов Ethernet 10/100Base-T"), 6, false, 4, 0, 4},
        {7, u8("Плата расширения на 1 порт Ethernet 10/100Base-T"), 1, false, 4, 0, 5},
    };
    return list;
}

const QList<V35Command>& Dictionaries::v35Commands()
{
    static const QList<V35Command> list = buildV35();
    return list;
}

int Dictionaries::tractOption(int board, int n)
{
    // Example: board 2, n 5 gives 2 + 21 + 5 = 28.
    return 2 + 21 * (board - 1) + n;
}

int Dictionaries::ethernetOption(int board, int port)
{
    if (board < 1 || board > 3 || port < 1 || port > 6)
        return 0;
    // Board 1 ports 1..4 give 87..90; for example, port 3 gives 89.
    if (board == 1 && port <= 4)
        return 86 + port;
    // All other ports are numbered from 100: board 1 port 5 gives 100, board 2 port 1 gives 100 +
    // 6 + 1 − 5 = 102, and board 3 port 6 gives 113.
    return 100 + 6 * (board - 1) + port - 5;
}

V35Lists V35Lists::builtIn()
{
    V35Lists lists;
    // group − 1 indexes the array; std::array::at throws std::out_of_range for a group outside
    // 1..10.
    for (const V35Command& row : Dictionaries::v35Commands())
        lists.m_lists.at(row.group - 1) << row;
    return lists;
}

V35Lists V35Lists::load(const QSqlDatabase& db)
{
    V35Lists lists;
    // The table is filled from the last list line to the first, so descending row order is list order.
    for (int group = 1; group <= groupCount; ++group) {
        // One query per group, so a group with no rows in the table leaves its list empty instead
        // of failing.
        QSqlQuery query = execOrThrow(
            db,
            QStringLiteral(
                "select kod_kat, cmd, NameCmd from V35CmdName where kod_kat=? order by rowid desc"),
            {group});
        while (query.next()) {
            lists.m_lists.at(group - 1)
                << V35Command{query.value(0).toInt(), query.value(1).toString(), query.value(2).toString()};
        }
    }
    return lists;
}

const QList<V35Command>& V35Lists::list(V35Group group) const
{
    return m_lists.at(static_cast<int>(group) - 1);
}

QString V35Lists::nameOf(V35Group group, const QString& cmd) const
{
    // Linear search where the first match wins. The same cmd in another group, such as "S" in
    // groups 1 and 9 or "OFF" in groups 4 and 5, is never seen.
    for (const V35Command& row : list(group)) {
        if (row.cmd == cmd)
            return row.name;
    }
    return {};
}

QString V35Lists::cmdOf(V35Group group, const QString& name) const
{
    // Names are matched exactly, with case, and only within the given group.
    for (const V35Command& row : list(group)) {
        if (row.name == name)
            return row.cmd;
    }
    return {};
}

} // namespace rc::db
