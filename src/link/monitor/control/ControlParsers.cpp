/*
 * Reads the half-set's replies during the control jobs and turns them into window records, journal
 * entries and database updates. The engine calls each parser's onByte with the reply buffer and a
 * step that marks line ends and prompts; jobStarted, jobEnded and jobBroken surround each job. A
 * parser clears the buffer after every line it has used and at each prompt, so patterns matched at
 * the end of the text see one line at a time. When the half-set is reported unreachable, the
 * parser withdraws the window's request, reports the failure and ends the job through
 * endJobAtOnce. The reserve tract parser keeps the last known assignment per device between jobs,
 * so only boards that changed are journalled.
 */
#include "link/monitor/control/ControlParsers.h"

#include "db/Journal.h"
#include "db/SqlUtil.h"
#include "link/Replies.h"
#include "link/monitor/RequestBoard.h"

#include <QLoggingCategory>
#include <QSqlQuery>

namespace rc::link::control {

namespace {

Q_LOGGING_CATEGORY(lcControl, "rc.link.control")

constexpr int OptionRestored = 77;
constexpr int OptionReserveTract = 78;
constexpr int OptionReset = 79;
constexpr int OptionErrorReset = 80;
constexpr int UserWorkCategory = 15;

QVariantMap message(const QString& text, const QString& color, bool bold)
{
    return {{QStringLiteral("text"), text}, {QStringLiteral("color"), color}, {QStringLiteral("bold"), bold}};
}

// The record carries the job's ring, device id and serial number. The window whose key matches
// them takes the record.
void publishTo(ParserContext& context, WindowKind window, const QString& what, const QVariantMap& values)
{
    const TDevice& job = context.job();
    context.publish(WindowRecord{window, job.loop, job.id, job.serialnumber, what, values});
}

void clearDialogTag(ParserContext& context, WindowKind kind)
{
    // Setting buttonTag to 0 withdraws the window's request. For the reserve tract, the script
    // builder then returns an empty script, so the request is not sent again.
    context.board().modify<DialogState>(kind, [](DialogState& d) { d.buttonTag = 0; });
}

// The plate name of a board kind (Plate.type), from the dictionary.
QString plateName(ParserContext& context, int type)
{
    // A database error is logged and gives an empty name, the same as a board type missing from
    // the plate table.
    try {
        QSqlQuery query = rc::db::execOrThrow(context.database(),
                                              QStringLiteral("select name from plate where type=?"), {type});
        return query.next() ? query.value(0).toString() : QString();
    } catch (const rc::db::DbError& e) {
        qCWarning(lcControl) << e.message();
        return QString();
    }
}

// The version and date of a firmware line: the first one to three digits, the first "dd.mm.yyyy".
QVariantMap versionAndDate(QStringView line)
{
    const ReplyPatterns& r = replies();
    return {{QStringLiteral("version"), r.firmwareVersion.find(line)},
            {QStringLiteral("date"), r.firmwareDate.find(line)}};
}

} // namespace

QString connFailureSerial(QStringView text)
{
    const ReplyPatterns& r = replies();
    // The result is empty unless the text ends with the not-available reply. Otherwise the serial
    // is searched only within the text that pattern matched.
    if (!r.connNotAvailable.matchesAtEnd(text))
        return QString();
    const QRegularExpressionMatch m = r.connNotAvailable.match(text);
    return r.serial.find(m.capturedView());
}

void endJobAtOnce(ParserContext& context)
{
    // The idle timer is stopped and the script rewound before the job is dropped. This way none of
    // this job's timing or position carries over to the next job that raiseNewJob brings.
    context.stopIdleTimer();
    context.setScriptPosition(0);
    context.setActivity(LinkMode::None);
    context.dropCurrentJob();
    context.raiseNewJob();
}

void journalUserWork(ParserContext& context, int option, int ring, int device, const QString& text)
{
    // When the ring is 0, nothing is written. A failed write is only logged, and the job carries
    // on.
    if (ring == 0)
        return;
    rc::db::JournalEvent event;
    event.device = device;
    event.ring = ring;
    event.category = UserWorkCategory;
    event.option = option;
    event.moment = context.now();
    event.text = text;
    if (context.journal().write(event) == rc::db::MonitoringJournalWriter::Result::Failed)
        qCWarning(lcControl) << "journal event not written:" << context.journal().lastError();
}

// --- Half-set information ----------------------------------------------------------------------------------

void HalfSetInfoParser::jobStarted(ParserContext&)
{
    // -1 in every slot means no board is known yet. A firmware board line reaches a slot only
    // after a card line in this same job has set that slot's kind.
    m_kinds = {-1, -1, -1};
}

void HalfSetInfoParser::publish(ParserContext& context, const QString& what, const QVariantMap& values)
{
    publishTo(context, WindowKind::HalfSetInfo, what, values);
}

bool HalfSetInfoParser::card(QStringView text, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    // The slot patterns are tried in order, and the first match ends the search. A card line
    // ending in none of the three board descriptions is published as kind -1, named "Не
    // установлена".
    for (int b = 1; b <= BoardCount; ++b) {
        if (!r.vcfgCards[std::size_t(b - 1)].matchesAtEnd(text))
            continue;
        int kind = -1;
        QString name = text::NotInstalled;
        if (text.endsWith(u"22 E1 PORTS"))
            kind = 0;
        else if (text.endsWith(u"6 ETHERNET 10/100 BASE-T PORTS"))
            kind = 4;
        else if (text.endsWith(u"1 ETHERNET 10/100 BASE-T PORT"))
            kind = 5;
        // Only recognised kinds are looked up in the plate dictionary. A missing entry leaves the
        // name empty.
        if (kind >= 0)
            name = plateName(context, kind);
        m_kinds[std::size_t(b - 1)] = kind;
        publish(
            context, records::Card,
            {{QStringLiteral("slot"), b}, {QStringLiteral("name"), name}, {QStringLiteral("kind"), kind}});
        return true;
    }
    return false;
}

bool HalfSetInfoParser::firmware(QStringView text, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    struct Board
    {
        const Pattern& line;
        const Pattern& name;
        int kind;
    };
    // These kind numbers are the ones card() stores, so a firmware line reaches exactly the slots
    // holding that kind of board.
    const Board boards[] = {{r.firmwareBoard22E1, r.firmwareBoard22E1Name, 0},
                            {r.firmwareBoard6Ethernet, r.firmwareBoard6EthernetName, 4},
                            {r.firmwareBoard1Ethernet, r.firmwareBoard1EthernetName, 5}};
    auto lineOf = [&](const Pattern& pattern) {
        const QRegularExpressionMatch m = pattern.match(text);
        return m.captured(0);
    };
    // A skipped line still makes the function return true, so onByte clears it from the buffer
    // like any other line it has read.
    auto skipped = [&](const QString& line) { return r.firmwareIgnored.matches(line); };

    if (r.firmwareMainProgram.matchesAtEnd(text)) {
        const QString line = lineOf(r.firmwareMainProgram);
        if (!skipped(line)) {
            QVariantMap values = versionAndDate(line);
            values.insert(QStringLiteral("row"), QStringLiteral("main"));
            publish(context, records::Firmware, values);
        }
        return true;
    }
    if (r.firmwareMainConfiguration.matchesAtEnd(text)) {
        const QString line = lineOf(r.firmwareMainConfiguration);
        if (!skipped(line)) {
            QVariantMap values = versionAndDate(line);
            values.insert(QStringLiteral("row"), QStringLiteral("config"));
            publish(context, records::Firmware, values);
        }
        return true;
    }
    for (const Board& board : boards) {
        if (!board.line.matchesAtEnd(text))
            continue;
        QString line = lineOf(board.line);
        if (skipped(line))
            return true;
        // The board's name holds digits of its own: it is taken out before the version is read.
        line.remove(board.name.regex());
        // A firmware line is published once for every slot holding that kind. With 22 E1 boards in
        // slots 1 and 3, one line gives two records, for slot 1 and slot 3.
        for (int b = 1; b <= BoardCount; ++b) {
            if (m_kinds[std::size_t(b - 1)] != board.kind)
                continue;
            QVariantMap values = versionAndDate(line);
            values.insert(QStringLiteral("row"), QStringLiteral("board"));
            values.insert(QStringLiteral("slot"), b);
            publish(context, records::Firmware, values);
        }
        return true;
    }
    if (r.firmwareEthernetConfiguration.matchesAtEnd(text)) {
        const QString line = lineOf(r.firmwareEthernetConfiguration);
        // The Ethernet configuration is published only if some slot holds kind 4 or 5. Its version
        // is searched in the whole text, and its date in the matched line.
        const bool ethernet = std::find_if(m_kinds.begin(), m_kinds.end(),
                                           [](int kind) { return kind == 4 || kind == 5; }) != m_kinds.end();
        if (!skipped(line) && ethernet) {
            publish(context, records::Firmware,
                    {{QStringLiteral("row"), QStringLiteral("eth")},
                     {QStringLiteral("version"), r.firmwareEthVersion.find(text)},
                     {QStringLiteral("date"), r.firmwareDate.find(line)}});
        }
        return true;
    }
    return false;
}

void HalfSetInfoParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const QStringView text = buffer.text();
    // The empty-serial check is needed because connFailureSerial returns an empty string whenever
    // there is no failure. Without the check, a job with no serial would treat every byte as a
    // failure.
    if (connFailureSerial(text) == context.job().serialnumber && !context.job().serialnumber.isEmpty()) {
        clearDialogTag(context, WindowKind::HalfSetInfo);
        publish(context, records::Message, message(text::DeviceNotFound, QStringLiteral("red"), true));
        endJobAtOnce(context);
        buffer.clear();
        return;
    }
    // Every line that was read is taken out of the buffer, so the next line is matched on its own; a
    // listing line marked " D " is passed over the same way.
    if ((step.lineEnd && firmware(text, context)) || card(text, context)) {
        buffer.clear();
        return;
    }
    if (step.prompt)
        buffer.clear();
}

// --- Control channel restoration
// ----------------------------------------------------------------------------

void ControlRestoreParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext&)
{
    // Restoration reads nothing from the replies. The text is only cleared at prompts so the
    // buffer does not grow.
    if (step.prompt)
        buffer.clear();
}

void ControlRestoreParser::jobEnded(ParserContext& context)
{
    const int ring = context.job().loop;
    try {
        // A database error, like a missing ring, leaves the restoration unjournalled.
        QSqlQuery query = rc::db::execOrThrow(
            context.database(), QStringLiteral("select name from namering where kod=?"), {ring});
        if (!query.next())
            return; // the ring has gone meanwhile
    } catch (const rc::db::DbError& e) {
        qCWarning(lcControl) << e.message();
        return;
    }
    // The entry is written with device 0 and an empty text.
    journalUserWork(context, OptionRestored, ring, 0, QString());
}

// --- Reserve tract -----------------------------------------------------------------------------------------

void ReserveTractParser::publish(ParserContext& context, const QString& what, const QVariantMap& values)
{
    publishTo(context, WindowKind::ReserveTract, what, values);
}

void ReserveTractParser::jobStarted(ParserContext& context)
{
    m_device = context.job().id;
    // A write is recognised by the script's shape: a script built by reserveTractScript parses,
    // while the bare tres read gives nothing.
    const std::optional<ReserveTracts> written = reserveTractsOf(context.script());
    m_write = written.has_value();
    m_written = written.value_or(ReserveTracts{});
    // The read starts from the remembered assignment, so a board whose line never comes keeps its
    // last known index.
    m_read = remembered(m_device);
}

void ReserveTractParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    const TDevice& job = context.job();
    if (!job.serialnumber.isEmpty() && connFailureSerial(text) == job.serialnumber) {
        // Not repeated on every pass: the request ends here and the window decides when to ask again.
        if (m_write)
            journalFailure(context);
        clearDialogTag(context, WindowKind::ReserveTract);
        publish(context, records::Message, message(text::DeviceNotFound, QStringLiteral("red"), true));
        publish(context, records::Failed, {{QStringLiteral("write"), m_write}});
        endJobAtOnce(context);
        buffer.clear();
        return;
    }
    if (step.lineEnd) {
        for (int b = 1; b <= BoardCount; ++b) {
            if (!r.tresBoards[std::size_t(b - 1)].matchesAtEnd(text))
                continue;
            const QString line = r.tresBoards[std::size_t(b - 1)].find(text);
            const QString tract = r.tresTracts[std::size_t(b - 1)].find(line);
            int index = 0;
            // A board line that names no tract gives index 0, which means switched off.
            if (!tract.isEmpty())
                index = Tract::parse(tract).value_or(Tract{}).number;
            m_read[std::size_t(b - 1)] = index;
            publish(context, records::Board,
                    {{QStringLiteral("board"), b}, {QStringLiteral("index"), index}});
            // After the last board's line, an empty message with no colour clears the window's
            // message panel.
            if (b == BoardCount)
                publish(context, records::Message, message(QString(), QString(), false));
        }
    }
    if (step.prompt)
        buffer.clear();
}

void ReserveTractParser::jobEnded(ParserContext& context)
{
    const TDevice& job = context.job();
    clearDialogTag(context, WindowKind::ReserveTract);
    // After a read, what the half-set reported becomes the remembered assignment for this device.
    if (!m_write) {
        m_remembered.insert(m_device, m_read);
        return;
    }
    // The half-set has committed and saved the assignment: now it is stored and journalled.
    ReserveTracts before = remembered(m_device);
    for (int b = 1; b <= BoardCount; ++b) {
        const int index = m_written[std::size_t(b - 1)];
        if (index != before[std::size_t(b - 1)])
            journalUserWork(context, OptionReserveTract, job.loop, job.id, reserveTractJournalText(b, index));
    }
    // The remembered assignment is updated before the database write. A failed update is only
    // logged, and the Written record and the done message are still published.
    m_remembered.insert(m_device, m_written);
    try {
        rc::db::execOrThrow(
            context.database(),
            QStringLiteral("update devices set tresplate1=?,tresplate2=?,tresplate3=? where id=?"),
            {m_written[0], m_written[1], m_written[2], job.id});
    } catch (const rc::db::DbError& e) {
        qCWarning(lcControl) << e.message();
    }
    publish(context, records::Written,
            {{QStringLiteral("indexes"), QVariantList{m_written[0], m_written[1], m_written[2]}}});
    publish(context, records::Message, message(text::ReserveTractDone, QStringLiteral("green"), false));
    m_write = false;
}

void ReserveTractParser::jobBroken(ParserContext& context)
{
    if (m_write)
        journalFailure(context);
    m_write = false;
}

void ReserveTractParser::journalFailure(ParserContext& context)
{
    const TDevice& job = context.job();
    const ReserveTracts before = remembered(m_device);
    for (int b = 1; b <= BoardCount; ++b) {
        const int index = m_written[std::size_t(b - 1)];
        if (index != before[std::size_t(b - 1)])
            journalUserWork(context, OptionReserveTract, job.loop, job.id,
                            reserveTractJournalText(b, index) + text::NotDoneSuffix);
    }
    // Clearing the flag here stops a later jobBroken from journalling the same write a second
    // time.
    m_write = false;
}

// --- Half-set reset ----------------------------------------------------------------------------------------

void HalfSetResetParser::onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context)
{
    const ReplyPatterns& r = replies();
    const QStringView text = buffer.text();
    auto publish = [&](const QString& what, const QVariantMap& values) {
        publishTo(context, WindowKind::HalfSetReset, what, values);
    };
    // Unlike the other parsers, this check matches the not-available reply without comparing
    // serials. It always reports Failed with write true.
    if (r.notAvailable.matchesAtEnd(text)) {
        clearDialogTag(context, WindowKind::HalfSetReset);
        publish(records::Message, message(text::DeviceNotFound, QStringLiteral("red"), true));
        publish(records::Failed, {{QStringLiteral("write"), true}});
        endJobAtOnce(context);
        buffer.clear();
        return;
    }
    if (r.restarting.matchesAtEnd(text)) {
        const TDevice job = context.job();
        // The reset is journalled with an empty text once the half-set reports that it is
        // restarting.
        journalUserWork(context, OptionReset, job.loop, job.id, QString());
        clearDialogTag(context, WindowKind::HalfSetReset);
        publish(records::Restarting, {});
        publish(records::Message, message(text::ResetDone, QStringLiteral("green"), true));
        endJobAtOnce(context);
        buffer.clear();
        return;
    }
    if (step.prompt)
        buffer.clear();
}

// --- Counter and error resets ------------------------------------------------------------------------------

void ResetJournal::journal(ParserContext& context, const QString& suffix)
{
    const TDevice& job = context.job();
    // One entry is written for each text resetJournalTexts finds in the running script, with the
    // same suffix added to each.
    for (const QString& text : resetJournalTexts(context.script()))
        journalUserWork(context, OptionErrorReset, job.loop, job.id, text + suffix);
}

bool ResetJournal::isUnreachable(QStringView text, const ParserContext& context)
{
    const QString& serial = context.job().serialnumber;
    // The empty-serial check is needed because connFailureSerial returns an empty string whenever
    // there is no failure.
    return !serial.isEmpty() && connFailureSerial(text) == serial;
}

void ResetJournal::unreachable(ParserContext& context)
{
    const TDevice job = context.job();
    journal(context, text::NotDoneSuffix);
    // The activity decides which request is withdrawn. CounterReset clears counterResetTag, and
    // any other activity clears errorResetTag.
    const bool counters = context.activity() == LinkMode::CounterReset;
    context.board().modify<CurrentStatesState>({job.serialnumber, job.loop},
                                               [counters](CurrentStatesState& w) {
                                                   if (counters)
                                                       w.counterResetTag = false;
                                                   else
                                                       w.errorResetTag = false;
                                               });
    endJobAtOnce(context);
}

void ResetJournal::jobEnded(ParserContext& context)
{
    // A completed job journals its entries as plain texts. A broken job, below, adds the not-done
    // suffix to each entry.
    journal(context, QString());
}

void ResetJournal::jobBroken(ParserContext& context)
{
    journal(context, text::NotDoneSuffix);
}

} // namespace rc::link::control
