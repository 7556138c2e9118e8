/*
 * Turns database rows into ReportDocument blocks. wholeRing() and halfSet() set the title, the
 * optional diagram and the progress estimate, then call section() for each half-set. section()
 * appends the main-module tables and calls plateSection() for each occupied slot. plateSection()
 * chooses a layout from the plate code: an E1 table, Ethernet port and stream tables, or one V.35
 * table per port. The helpers in the anonymous namespace turn raw column values into cell text,
 * falling back to the raw value when no name is known.
 */
#include "ring/report/RingReport.h"

#include "db/Dictionaries.h"
#include "db/Schema.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace rc::report {

using rc::db::execOrThrow;
using rc::db::V35Group;

namespace {

// A null value gives an empty cell. When the marker's Type flag is true the value is wrapped in
// double quotes; otherwise it is shown as stored.
QString quotedIf(const QVariant& value, bool text)
{
    if (value.isNull())
        return {};
    return text ? QStringLiteral("\"") + value.toString() + QStringLiteral("\"") : value.toString();
}

// Maps a stored index to a caption by position; for example, 2 in the DCC list gives "прозрачный
// режим". An index outside the list, such as 7, is shown as the number, and a null value gives an
// empty cell.
QString pick(const QStringList& names, const QVariant& value)
{
    if (value.isNull())
        return {};
    const int i = value.toInt();
    return i >= 0 && i < names.size() ? names.at(i) : value.toString();
}

// The name of a coded V.35 value, or the value itself.
QString v35Name(const rc::db::V35Lists& lists, V35Group group, const QVariant& value)
{
    const QString name = lists.nameOf(group, value.toString());
    return name.isEmpty() ? value.toString() : name;
}

// The steps one slot adds to a single half-set's report. Every firstOfOne value is 64 above the
// other, so the first slot also carries a fixed base, even when it is empty (0 gives 64).
int slotStep(int plate, bool firstOfOne)
{
    switch (plate) {
    case 1:
    case 2:
        return firstOfOne ? 328 : 264;
    case 6:
        return firstOfOne ? 349 : 285;
    case 7:
        return firstOfOne ? 334 : 270;
    case 8:
        return firstOfOne ? 108 : 44;
    case 9:
        return firstOfOne ? 86 : 22;
    default:
        // Empty slots, code 11 and unlisted codes add nothing beyond the first slot's base.
        return firstOfOne ? 64 : 0;
    }
}

} // namespace

RingReport::RingReport(QSqlDatabase db)
    : m_db(std::move(db))
{}

int RingReport::estimate(const std::array<int, 3>& plates, bool wholeRing)
{
    // A whole-ring share is 66 plus a fixed amount per plate, with no first-slot bonus. Example:
    // plates {2, 7, 9} give 66 + 264 + 270 + 264 = 864.
    if (wholeRing) {
        int n = 66;
        for (int plate : plates) {
            switch (plate) {
            case 1:
            case 2:
            case 8:
            case 9:
                n += 264;
                break;
            case 6:
                n += 285;
                break;
            case 7:
                n += 270;
                break;
            default:
                break;
            }
        }
        return n;
    }
    // Example: plates {2, 7, 0} give 328 + 270 + 0 = 598.
    return slotStep(plates[0], true) + slotStep(plates[1], false) + slotStep(plates[2], false);
}

QString RingReport::onOff(bool on, bool capital)
{
    if (capital)
        return on ? QStringLiteral("Включен") : QStringLiteral("Выключен");
    return on ? QStringLiteral("включен") : QStringLiteral("выключен");
}

QString RingReport::syncSource(int value)
{
    static const QStringList first = {QStringLiteral("автогенератор"), QStringLiteral("по приему с запада"),
                                      QStringLiteral("по приему с востока"),
                                      QStringLiteral("от приемника хронирующего сигнала внешнего генератора"),
                                      QStringLiteral("управляется байтом установки частоты")};
    // Codes 1–5 name fixed sources. Codes 6–68 become slot.channel pairs, 21 per slot: 6 → C1.1,
    // 26 → C1.21, 27 → C2.1, 68 → C3.21. Any other code is printed as a number.
    if (value >= 1 && value <= 5)
        return first.at(value - 1);
    if (value >= 6 && value <= 68) {
        const int n = value - 6;
        return QStringLiteral("C%1.%2").arg(n / 21 + 1).arg(n % 21 + 1);
    }
    return QString::number(value);
}

QString RingReport::plateName(int plate) const
{
    QSqlQuery q = execOrThrow(m_db, QStringLiteral("select name from plate where kod=?"), {plate});
    // A missing row or an empty name falls through to the built-in names for 8 and 9; every other
    // code then yields an empty string.
    if (q.next() && !q.value(0).toString().isEmpty())
        return q.value(0).toString();
    // The serial plates are known by their codes though the dictionary has no rows for them.
    if (plate == 8)
        return QStringLiteral("Плата последовательного интерфейса на 2 порта");
    if (plate == 9)
        return QStringLiteral("Плата последовательного интерфейса на 1 порт");
    return {};
}

// The progress range is the sum of the whole-ring estimates of the visible half-sets in the ring,
// ordered by id.
ReportDocument RingReport::wholeRing(int ring, const QImage& diagram) const
{
    ReportDocument doc;
    QString name;
    {
        QSqlQuery q = execOrThrow(m_db, QStringLiteral("select name from namering where kod=?"), {ring});
        if (q.next())
            name = q.value(0).toString();
    }
    // When the ring has no row, name stays empty and the title is just the prefix.
    doc.title = QStringLiteral("Наименование кольца-") + name;
    doc.paragraph(doc.title, 15, true);
    doc.paragraph(QString(), 12, false);
    // A null diagram adds no picture block.
    if (!diagram.isNull())
        doc.picture(diagram, QStringLiteral("Схема кольца"));
    QList<int> ids;
    {
        QSqlQuery q = execOrThrow(
            m_db,
            QStringLiteral(
                "select id,plate1,plate2,plate3 from devices where visible=true and loop=? order by id"),
            {ring});
        // The ids are gathered and this query is finished before section() runs its own queries on
        // the same connection.
        while (q.next()) {
            ids << q.value(0).toInt();
            doc.steps += estimate({q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()}, true);
        }
    }
    for (int id : std::as_const(ids)) {
        // The empty paragraph with pageBreakBefore starts each half-set on a new page.
        doc.paragraph(QString(), 12, false, true);
        section(doc, ring, id);
        doc.paragraph(QString(), 12, false);
    }
    return doc;
}

ReportDocument RingReport::halfSet(int ring, int id) const
{
    ReportDocument doc;
    QSqlQuery q = execOrThrow(
        m_db, QStringLiteral("select name,plate1,plate2,plate3 from devices where visible=true and id=?"),
        {id});
    // An unknown or hidden half-set yields a document with no blocks and steps 0; ReportJob raises
    // such a maximum to 1.
    if (!q.next())
        return doc;
    doc.title = q.value(0).toString();
    doc.steps = estimate({q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt()}, false);
    section(doc, ring, id);
    return doc;
}

void RingReport::section(ReportDocument& doc, int ring, int id) const
{
    // Selected by id alone, without the visible filter the callers apply.
    QSqlQuery q = execOrThrow(m_db, QStringLiteral("select * from devices where id=?"), {id});
    if (!q.next())
        return;
    const QSqlRecord d = q.record();
    // Both lambdas look columns up by name in the record; a column the record lacks gives an
    // invalid QVariant, which reads as empty text or false.
    auto v = [&d](const char* field) { return d.value(QString::fromLatin1(field)); };
    auto b = [&d](const char* field) { return d.value(QString::fromLatin1(field)).toBool(); };

    doc.paragraph(QStringLiteral("Имя устройства: ") + v("Name").toString(), 13);
    doc.paragraph(QStringLiteral("Серийный номер устройства: ") + v("SerialNumber").toString(), 13);
    doc.paragraph(QStringLiteral("Настройки основного модуля"), 12, true);

    doc.paragraph(QStringLiteral("Вывод ошибок на аварийный светодиод"), 11, true);
    doc.table(2, {{QStringLiteral("Запад"), onOff(b("LedW"), true)},
                  {QStringLiteral("Восток"), onOff(b("LedE"), true)}});

    doc.paragraph(QStringLiteral("Маркеры"), 11, true);
    auto marker = [&](const QString& caption, const char* west, const char* east, const char* typeWest,
                      const char* typeEast) {
        // A row of caption, west value and east value, each quoted when its own Type column is
        // true.
        return QStringList{caption, quotedIf(v(west), b(typeWest)), quotedIf(v(east), b(typeEast))};
    };
    auto check = [&](const QString& caption, const char* west, const char* east) {
        return QStringList{caption, onOff(b(west), true), onOff(b(east), true)};
    };
    // Marked as header through the returned reference before the next block is appended, because
    // appending to blocks may move the stored table.
    Table& markers = doc.table(
        3, {{QStringLiteral(" "), QStringLiteral("Запад"), QStringLiteral("Восток")},
            marker(QStringLiteral("Маркер J0"), "J0IDW", "J0IDE", "TypeJ0IDW", "TypeJ0IDE"),
            marker(QStringLiteral("Ожидаемый маркер J0"), "J0STW", "J0STE", "TypeJ0STW", "TypeJ0STE"),
            check(QStringLiteral("Контроль приема маркера J0"), "J0CLW", "J0CLE"),
            marker(QStringLiteral("Маркер J1"), "J1IDW", "J1IDE", "TypeJ1IDW", "TypeJ1IDE"),
            marker(QStringLiteral("Ожидаемый маркер J1"), "J1STW", "J1STE", "TypeJ1STW", "TypeJ1STE"),
            check(QStringLiteral("Контроль приема маркера J1"), "J1CLW", "J1CLE"),
            marker(QStringLiteral("Маркер VC-3"), "VC3IDW", "VC3IDE", "TypeVC3IDW", "TypeVC3IDE"),
            marker(QStringLiteral("Ожидаемый маркер VC-3"), "VC3STW", "VC3STE", "TypeVC3STW", "TypeVC3STE")});
    markers.firstRowIsHeader = true;

    // Sources s1..s16 are listed until the first zero, so when s1 is zero the heading and the
    // table are both left out.
    if (v("s1").toInt() != 0) {
        doc.paragraph(QStringLiteral("Источник синхронизации"), 11, true);
        QList<QStringList> rows;
        // Example: s1 = 1, s2 = 27 and s3 = 0 give two rows, "1 автогенератор" and "2 C2.1".
        for (int k = 1; k <= 16; ++k) {
            const int value = d.value(QStringLiteral("s%1").arg(k)).toInt();
            if (value == 0)
                break;
            rows.append({QString::number(k), syncSource(value)});
        }
        doc.table(2, rows);
    }

    doc.paragraph(QStringLiteral("Дополнительный канал Ethernet"), 11, true);
    doc.table(2, {{QStringLiteral("Номер подсети"), v("NSubNet").toString()},
                  {QStringLiteral("Режим работы трафика"),
                   pick({QStringLiteral("Автоматический выбор режима"), QStringLiteral("Прием с запада"),
                         QStringLiteral("Прием с востока"),
                         QStringLiteral("Прием с запада, ретрансляция с запада на восток")},
                        v("ETHM"))}});

    doc.paragraph(QStringLiteral("Режим работы DCC каналов"), 11, true);
    const QStringList dcc = {QStringLiteral("включен"), QStringLiteral("блокировка"),
                             QStringLiteral("прозрачный режим"),
                             QStringLiteral("блокировка+прозрачный режим")};
    doc.table(2, {{QStringLiteral("DCCR на запад"), pick(dcc, v("DCCRW"))},
                  {QStringLiteral("DCCR на восток"), pick(dcc, v("DCCRE"))},
                  {QStringLiteral("DCCM на запад"), pick(dcc, v("DCCMW"))},
                  {QStringLiteral("DCCM на восток"), pick(dcc, v("DCCME"))}});

    doc.paragraph(QStringLiteral("Служебная связь"), 11, true);
    doc.table(
        2, {{QStringLiteral("Режим работы служебной связи"),
             pick({QStringLiteral("не используется"), QStringLiteral("Абонентский комплект"),
                   QStringLiteral("Станционный комплект"), QStringLiteral("Первый канал тональной частоты"),
                   QStringLiteral("Второй канал тональной частоты")},
                  v("SlPlate"))},
            {QStringLiteral("Коэффициент усиления по передаче"),
             v("KoeffPer").toString() + QStringLiteral(" дБ")},
            {QStringLiteral("Коэффициент усиления по приему"),
             v("KoeffPr").toString() + QStringLiteral(" дБ")}});

    doc.paragraph(QStringLiteral("Аварийная станционная сигнализация"), 11, true);
    // A true Signal column means normally closed contacts; false or null means normally open.
    doc.table(2, {{QStringLiteral("Тип контакта"), b("Signal") ? QStringLiteral("нормально замкнутые")
                                                               : QStringLiteral("нормально разомкнутые")}});

    doc.paragraph(QStringLiteral("Типы плат"), 11, true);
    const std::array<int, 3> plates = {v("plate1").toInt(), v("plate2").toInt(), v("plate3").toInt()};
    QList<QStringList> plateRows;
    for (int s = 1; s <= 3; ++s)
        plateRows.append({QStringLiteral("%1 плата:").arg(s), plateName(plates[std::size_t(s - 1)])});
    doc.table(2, plateRows);

    for (int s = 1; s <= 3; ++s) {
        const int plate = plates[std::size_t(s - 1)];
        // Codes 0 and 11 get no plate page. Any other code, including unknown ones, gets a
        // heading, but plateSection() adds tables only for 1, 2 and 6–9.
        if (plate != 0 && plate != 11)
            plateSection(doc, ring, id, s, plate);
    }
}

void RingReport::plateSection(ReportDocument& doc, int ring, int id, int slot, int plate) const
{
    // The port settings live in a per-ring table whose name is quoted before it is spliced into
    // the queries.
    const QString table = rc::db::Schema::quoteIdentifier(rc::db::Schema::linkSetupTable(ring));
    doc.paragraph(QStringLiteral("%1 плата:").arg(slot) + plateName(plate), 11, true, true);
    const QStringList errorColumns = {QStringLiteral("BIP2"), QStringLiteral("LOS"), QStringLiteral("LOF"),
                                      QStringLiteral("REI"),  QStringLiteral("RFI"), QStringLiteral("RDI"),
                                      QStringLiteral("AIS")};
    // Pre-sized rows, so a port with no database row keeps blank cells and every row keeps the
    // table's column count.
    auto emptyRows = [](int rows, int columns) { return QList<QStringList>(rows, QStringList(columns)); };
    // The J2 and alarm-output cells of a tract row (an E1 port or a stream).
    auto tractCells = [](const QSqlQuery& q, bool withVcst) {
        QStringList cells = {
            quotedIf(q.value(QStringLiteral("J2ID")), q.value(QStringLiteral("TypeJ2ID")).toBool()),
            quotedIf(q.value(QStringLiteral("J2ST")), q.value(QStringLiteral("TypeJ2ST")).toBool()),
            onOff(q.value(QStringLiteral("J2CL")).toBool(), false)};
        if (withVcst)
            cells << q.value(QStringLiteral("VCST")).toString();
        for (const char* flag :
             {"ERLD_BIP2", "ERLD_LOS", "ERLD_LOF", "ERLD_REI", "ERLD_RFI", "ERLD_RDI", "ERLD_AIS"})
            cells << onOff(q.value(QString::fromLatin1(flag)).toBool(), false);
        return cells;
    };
    // NPort and NPotok come first because the loops read them by position, as values 0 and 1.
    const QString tractColumns = QStringLiteral(
        "NPort,NPotok,J2ID,J2ST,J2CL,VCST,ERLD_BIP2,ERLD_LOS,ERLD_LOF,ERLD_REI,ERLD_RFI,ERLD_RDI,"
        "ERLD_AIS,typej2id,typej2st");

    if (plate == 1 || plate == 2) {
        // Row 0 is the header and rows 1..21 belong to ports 1..21, so a port's number is its row
        // index; ports outside that range are skipped.
        QList<QStringList> rows = emptyRows(22, 12);
        rows[0] =
            QStringList{QStringLiteral("Порт"), QStringLiteral("Маркер J2"),
                        QStringLiteral("Ожидаемый маркер J2"), QStringLiteral("Контроль приема маркера J2"),
                        QStringLiteral("Ожидаемый тип нагрузки VC-12")} +
            errorColumns;
        QSqlQuery q =
            execOrThrow(m_db,
                        QStringLiteral("select %1 from %2 where koddevice=? and plate=? and adjust=true "
                                       "order by nport,npotok")
                            .arg(tractColumns, table),
                        {id, slot});
        while (q.next()) {
            const int port = q.value(0).toInt();
            if (port < 1 || port > 21)
                continue;
            // Example: slot 2, port 5 is labelled C2.5.
            rows[port] = QStringList{QStringLiteral("C%1.%2").arg(slot).arg(port)} + tractCells(q, true);
        }
        Table& e1 = doc.table(12, rows);
        e1.firstRowIsHeader = true;
        e1.pointSize = 9;
        return;
    }
    if (plate == 6 || plate == 7) {
        // Plate 6 gets six port rows plus the header, plate 7 one; port numbers beyond the table
        // are skipped.
        QList<QStringList> ports = emptyRows(plate == 6 ? 7 : 2, 3);
        ports[0] = QStringList{QStringLiteral("Порт"), QStringLiteral("Вывод ошибок на светодиод"),
                               QStringLiteral("Число потоков")};
        QSqlQuery p =
            execOrThrow(m_db,
                        QStringLiteral("select NPort,ERLD_ETH,NThread from %1 where koddevice=? and plate=? "
                                       "and adjust=true order by nport")
                            .arg(table),
                        {id, slot});
        while (p.next()) {
            const int port = p.value(0).toInt();
            if (port < 1 || port >= ports.size())
                continue;
            ports[port] = QStringList{QStringLiteral("ETH%1.%2").arg(slot).arg(port),
                                      onOff(p.value(1).toBool(), false), p.value(2).toString()};
        }
        doc.table(3, ports).firstRowIsHeader = true;

        // Streams (adjust=false) are placed in query order from row 1, not by number, so at most
        // 21 are shown and the rest are dropped.
        QList<QStringList> streams = emptyRows(22, 12);
        streams[0] =
            QStringList{QStringLiteral("Порт"), QStringLiteral("Тракт"), QStringLiteral("Маркер J2"),
                        QStringLiteral("Ожидаемый маркер J2"), QStringLiteral("Контроль приема маркера J2")} +
            errorColumns;
        QSqlQuery q =
            execOrThrow(m_db,
                        QStringLiteral("select %1 from %2 where koddevice=? and plate=? and adjust=false "
                                       "order by nport,npotok")
                            .arg(tractColumns, table),
                        {id, slot});
        int next = 1;
        while (q.next() && next < streams.size()) {
            const int port = q.value(0).toInt();
            const int stream = q.value(1).toInt();
            // A stream without a positive port gets an empty port cell; the tract cell names the
            // slot and stream, for example C1.3.
            streams[next++] =
                QStringList{port > 0 ? QStringLiteral("ETH%1.%2").arg(slot).arg(port) : QString(),
                            QStringLiteral("C%1.%2").arg(slot).arg(stream)} +
                tractCells(q, false);
        }
        Table& streamTable = doc.table(12, streams);
        streamTable.firstRowIsHeader = true;
        streamTable.pointSize = 9;
        return;
    }
    if (plate == 8 || plate == 9) {
        // The V.35 name lists are loaded once per plate and shared by all of its ports.
        const rc::db::V35Lists lists = rc::db::V35Lists::load(m_db);
        QSqlQuery q =
            execOrThrow(m_db,
                        QStringLiteral("select NPort,portmode,intf,sync,drs,br,sc,par,fc,cts,bc,txc,rxc,scte,"
                                       "ss,ll,NThread from %1 where koddevice=? and plate=? and adjust=true "
                                       "order by nport")
                            .arg(table),
                        {id, slot});
        while (q.next()) {
            auto val = [&q](const char* field) { return q.value(QString::fromLatin1(field)); };
            // A sync code of "A" selects the asynchronous layout; any other value is shown with
            // the synchronous fields.
            const bool async = val("sync").toString() == QLatin1String("A");
            QStringList left = {
                val("NPort").toString() + QStringLiteral(" порт"),
                QStringLiteral("Режим: ") + v35Name(lists, V35Group::PortMode, val("portmode")),
                QStringLiteral("Интерфейс: ") + v35Name(lists, V35Group::Intf, val("intf")),
                QStringLiteral("Режим синхронизации: ") + v35Name(lists, V35Group::Sync, val("sync")),
                QStringLiteral("Трансляция DTR в удаленные DCD/DSR: ") + onOff(val("drs").toBool(), false),
                QStringLiteral("Источник синхронизации: ") + v35Name(lists, V35Group::SS, val("ss")),
                QStringLiteral("Управление заворотом: ") + v35Name(lists, V35Group::LL, val("ll"))};
            // The right column starts with a blank, so it sits one row below the port caption.
            QStringList right = {QStringLiteral(" ")};
            if (async) {
                // The extra blank keeps the left column as long as the right one: eight rows each
                // when asynchronous, seven each when synchronous.
                left << QStringLiteral(" ");
                right << QStringLiteral("Скорость работы, бит/с: ") +
                             v35Name(lists, V35Group::BrASync, val("br"))
                      << QStringLiteral("Число потоков: ") + val("NThread").toString()
                      << QStringLiteral("Кол-во стоповых битов: ") + val("sc").toString()
                      << QStringLiteral("Контроль четности: ") + v35Name(lists, V35Group::Par, val("par"))
                      << QStringLiteral("Управление потоком: ") + v35Name(lists, V35Group::FC, val("fc"))
                      << QStringLiteral("Формирование CTS: ") + v35Name(lists, V35Group::Cts, val("cts"))
                      << QStringLiteral("Число бит: ") + val("bc").toString();
            } else {
                right << QStringLiteral("Скорость работы, бит/с: ") +
                             v35Name(lists, V35Group::BrSync, val("br"))
                      << QStringLiteral("Число потоков: ") + val("NThread").toString()
                      << QStringLiteral("Формирование CTS: ") + v35Name(lists, V35Group::Cts, val("cts"))
                      << QStringLiteral("Иннерция TXS: ") + onOff(val("txc").toBool(), false)
                      << QStringLiteral("Иннерция RXS: ") + onOff(val("rxc").toBool(), false)
                      << QStringLiteral("Иннерция SCTE: ") + onOff(val("scte").toBool(), false);
            }
            QList<QStringList> rows;
            // Pairs the entries by index; right.value() gives an empty cell if the right list is
            // ever the shorter one.
            for (qsizetype r = 0; r < left.size(); ++r)
                rows.append({left.at(r), right.value(r)});
            doc.table(2, rows);
            // A 10-point empty paragraph separates the per-port tables.
            doc.paragraph(QString(), 10, false);
        }
    }
}

} // namespace rc::report
