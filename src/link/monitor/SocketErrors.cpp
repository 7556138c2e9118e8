/*
 * Turns Qt socket errors into Winsock-style numeric codes, and those codes into the Russian lines
 * shown in the error window. socketErrorCode picks the code, socketErrorText looks it up in a
 * table built once, and errorWindowLines joins the two into a header line followed by a line of 72
 * dashes. OperationError maps to SocketClosedCode, which has no text in the table and yields no
 * lines, so nothing is reported for it.
 */
#include "link/monitor/SocketErrors.h"

#include <QHash>

namespace rc::link {

namespace {

// Built on the first call and reused afterwards; a function-local static is initialized once, even
// if several threads reach it first. Codes missing here, 10038 among them, read back as an empty
// string.
const QHash<int, QString>& texts()
{
    static const QHash<int, QString> table = {
        {10004,
         QStringLiteral("Выполнение операции с сокетом, блокирующей выполнение программы, прервано вызовом "
                        "специальной функции.")},
        {10013, QStringLiteral("Нет разрешения на доступ к сокету.")},
        {10014, QStringLiteral("Неверный адрес указателя при вызове функции.")},
        {10022, QStringLiteral("Неправильный аргумент при вызове функции для работы с сокетами.")},
        {10024, QStringLiteral("Слишком много открытых сокетов на нить, процесс или глобальных.")},
        {10035,
         QStringLiteral("Ресурс временно недоступен, при выполнении функции работы с сокетом, которая не "
                        "может выполнить операцию немедленно.")},
        {10036, QStringLiteral("Одна блокирующая операция сейчас уже выполняется.")},
        {10037, QStringLiteral("Одна операция с неблокирующим сокетом уже выполняется.")},
        {10039, QStringLiteral("Требуется адрес назначения")},
        {10040, QStringLiteral("Сообщение слишком длинное при передаче дейтаграммы.")},
        {10041, QStringLiteral("Тип протокол не поддерживается для данного сокета.")},
        {10042, QStringLiteral("Неправильная опция или уровень заданы в функциях опций сокетов")},
        {10043, QStringLiteral("Запрошенный протокол не сконфигурирован для работы с системе")},
        {10044, QStringLiteral("Тип сокета не поддерживается")},
        {10045, QStringLiteral("Операция с сокетом не поддерживается")},
        {10046, QStringLiteral("Семейство протоколов не поддерживается")},
        {10047, QStringLiteral("Адрес не поддерживается на выбранном протоколе сокета")},
        {10048,
         QStringLiteral("Адрес+порт уже используется на этом хосте. Очень распространённая ошибка, когда две "
                        "программы-серверы пытаются использовать один и тот же порт для приема запросов "
                        "клиентов.")},
        {10049, QStringLiteral("Невозможно использовать запрошенный адрес для привязки в порту")},
        {10050, QStringLiteral("Сеть неработоспособна")},
        {10051,
         QStringLiteral("Сеть недоступна, аппаратура не знает как туда переслать пакет, возможно из-за "
                        "ненастроенной маршрутизации.")},
        {10052, QStringLiteral("Соединение разорвано из-за сбоя при выполнении операции")},
        {10053, QStringLiteral("Программное обеспечение компьютера, на котором выполняется данная программа, "
                               "разорвало соединение.")},
        {10054, QStringLiteral(
                    "Соединение разорвано с удаленного компьютера, возможно, что так оно и задумано было, "
                    "и клиент завершил всю передачу информации по сокету.")},
        {10055, QStringLiteral("Не места в буфере или очереди.")},
        {10056, QStringLiteral("Сокет уже подсоединен.")},
        {10057, QStringLiteral("Сокет не подсоединенный")},
        {10058,
         QStringLiteral("Невозможно послать или получить данные по сокету, из-за того, что эта операция уже "
                        "запрещена функцией shutdown")},
        {10060, QStringLiteral("Timeout")},
        {10061, QStringLiteral("Удаленный компьютер отказал в соединении, возможно не нём не запущен "
                               "соответствующая программа сервер.")},
        {10064, QStringLiteral("Компьютер, с которым производится попытка соединения выключен.")},
        {10065, QStringLiteral("К удаленному компьютеру не найдет маршрут пересылки пакетов.")},
        {10067, QStringLiteral("Запущено слишком много процессов, использующих Windows Socket")},
        {10091, QStringLiteral("Сетевая подсистема недоступна.")},
        {10092, QStringLiteral("Неверная версия winsock.dll")},
        {10093,
         QStringLiteral("Не выполнена функция WSAStartup перед использованием любой другой фукнции работы с "
                        "сокетами.")},
        {10101, QStringLiteral("Удаленный компьютер инициировал завершение соединения")},
        {10109, QStringLiteral("Запрошенный тип класса не найден.")},
        {11001, QStringLiteral("Запрошенное имя компьютера не найдено")},
        {11002,
         QStringLiteral("Временная ошибка при разрешении имени компьютера в адрес, возможно её не будет при "
                        "повторе операции через некоторое время.")},
        {11003, QStringLiteral("Невосстанавливаемая ошибка при разрешении имени в адрес.")},
        {11004,
         QStringLiteral("С запрошенным именем компьютера не связано никакой правильной информации об адресе, "
                        "хотя само имя присутствует в соответствующих базах данных имён.")},
    };
    // Returned by reference, so each lookup reads the one shared table rather than a copy.
    return table;
}

} // namespace

// Maps each Qt error to one Winsock code whose table text describes the same condition. For
// example, AddressInUseError gives 10048, whose text tells of an address and port already in use.
// RemoteHostClosedError gives 10101, the table's entry for a connection ended by the remote
// computer.
int socketErrorCode(QAbstractSocket::SocketError error)
{
    using E = QAbstractSocket::SocketError;
    switch (error) {
    case E::ConnectionRefusedError:
        return 10061;
    case E::RemoteHostClosedError:
        return 10101;
    case E::HostNotFoundError:
        return 11001;
    case E::SocketAccessError:
        return 10013;
    case E::SocketResourceError:
        return 10024;
    case E::SocketTimeoutError:
        return 10060;
    case E::DatagramTooLargeError:
        return 10040;
    case E::NetworkError:
        return 10050;
    case E::AddressInUseError:
        return 10048;
    case E::SocketAddressNotAvailableError:
        return 10049;
    case E::UnsupportedSocketOperationError:
        return 10045;
    case E::UnfinishedSocketOperationError:
        return 10036;
    case E::TemporaryError:
        return 10035;
    // OperationError is treated as an operation on an already closed socket; errorWindowLines
    // turns that code into no lines at all.
    case E::OperationError:
        return SocketClosedCode;
    // Any other error, such as UnknownSocketError or the proxy and SSL errors, gives 0. The table
    // has no 0, so its window line carries the code with empty text.
    default:
        return 0;
    }
}

QString socketErrorText(int code)
{
    // QHash::value returns a default-constructed, empty QString for a missing key, so an unknown
    // code gives empty text rather than an error.
    return texts().value(code);
}

QStringList errorWindowLines(int code)
{
    // Checked before the lookup: this code is not in the table, so without the check the window
    // would get a line with the bare code.
    if (code == SocketClosedCode)
        return {};
    // Example: code 10061 gives "[ErrorCode:10061] " followed by its refusal text, then a line of
    // 72 '-' that separates this entry from the next. The space after the bracket stays even when
    // the text is empty.
    return {QStringLiteral("[ErrorCode:%1] ").arg(code) + socketErrorText(code),
            QString(72, QLatin1Char('-'))};
}

} // namespace rc::link
