/*
 * Looks up plate kinds in a catalogue table built once on first use and searched linearly by code.
 * It also builds port and stream names from a prefix, a slot and a number.
 */
#include "config/model/PlateKinds.h"

namespace rc::config {

const QList<PlateKind>& PlateKinds::all()
{
    // The first four are the rows of the Plate dictionary (the "Е" of "Е1" is the Cyrillic Ie).
    static const QList<PlateKind> kinds = {
        {plate::None, -1, 0, 0, 0, QString()},
        {plate::E1, 0, 1, 21, 1, QStringLiteral("Плата расширения на 22 потока Е1(2,048Мбит/с)")},
        {plate::Ethernet6, 4, 4, 6, 0, QStringLiteral("Плата расширения на 6 портов Ethernet 10/100Base-T")},
        {plate::Ethernet1, 5, 4, 1, 0, QStringLiteral("Плата расширения на 1 порт Ethernet 10/100Base-T")},
        {plate::Serial2, 10, 8, 2, 0, QStringLiteral("Плата расширения на 2 порта цифрового интерфейса")},
        {plate::Serial1, 11, 8, 1, 0, QStringLiteral("Плата расширения на 1 порт цифрового интерфейса")},
    };
    return kinds;
}

const PlateKind& PlateKinds::of(int kod)
{
    // Code 0 and any code not in the table fall through to the first entry, the "no plate" kind.
    for (const PlateKind& kind : all())
        if (kind.kod == kod)
            return kind;
    return all().front();
}

bool PlateKinds::isKnown(int kod)
{
    // 0 is accepted as the Devices form of "no plate", although no table entry has code 0.
    if (kod == 0)
        return true;
    for (const PlateKind& kind : all())
        if (kind.kod == kod)
            return true;
    return false;
}

QString PlateKinds::portPrefix(int kod)
{
    // Unknown codes count as no plate through of() and get the empty prefix. Among table codes,
    // only the E1 kind reaches "C".
    if (isEthernet(kod))
        return QStringLiteral("ETH");
    if (isSerial(kod))
        return QStringLiteral("D");
    if (isNone(kod))
        return QString();
    return QStringLiteral("C");
}

QString PlateKinds::portName(int kod, int slot, int port)
{
    return portPrefix(kod) + QString::number(slot) + u'.' + QString::number(port);
}

QString PlateKinds::streamName(int slot, int stream)
{
    // Streams are named with "C" whatever the plate kind: stream 4 of slot 2 gives "C2.4".
    return QStringLiteral("C") + QString::number(slot) + u'.' + QString::number(stream);
}

} // namespace rc::config
