/*
 * Turns each byte of the SNCP control reply, through a ReplyWatch, into SncpRecords for the
 * window: missing modes or selections, modes and selections read or set, and the end of the
 * transaction. The operator's mode changes and switches are journalled, and a selection also
 * updates the expected values, through DeviceEvents when the half-set has a memory. The records of
 * one byte reach the host in one call.
 */
#include "link/monitor/parse/SncpParser.h"

#include "link/monitor/parse/EventTexts.h"

namespace rc::link::parse {

namespace {

// The text the SNCP selection event of a tract gives for a path, by the tract's protection mode.
QString selectionEventText(bool work, const QString& mode)
{
    // A switch to protect reads the same in every mode, while a switch to work has one text for a
    // dynamic mode and another for any other mode.
    if (!work)
        return text::SwitchedToProtect;
    return mode == text::ModeDynamic ? text::SwitchedToWorkWorkAppeared : text::SwitchedToWorkProtectLost;
}

} // namespace

int protectionModeIndex(QStringView reported)
{
    if (reported == u"DISABLED")
        return 0;
    if (reported == u"STATIC")
        return 1;
    if (reported == u"DYNAMIC")
        return 2;
    if (reported == u"FORCED")
        return 3;
    // Only these four exact upper-case texts are known, and any other text gives -1.
    return -1;
}

QString userModeText(int modeIndex)
{
    switch (modeIndex) {
    case 0:
        return text::UserModeOff;
    case 1:
        return text::UserModeStatic;
    case 2:
        return text::UserModeDynamic;
    case 3:
        return text::UserModeForced;
    default:
        return QString();
    }
}

SncpParser::SncpParser(SncpHost& host)
    : m_host(host)
{}

void SncpParser::bufferEmptied()
{
    m_seen = 0;
    m_watch.reset();
    m_expectedTexts.clear();
}

void SncpParser::empty()
{
    m_host.emptyBuffer();
    bufferEmptied();
}

void SncpParser::selection(const ReplyWatch::TractPath& path, QList<SncpRecord>& records)
{
    const TDevice& job = m_host.job();
    const int column = tractColumnOf(path.tract);
    const std::optional<Tract> tract = Tract::parse(path.tract);
    // A tract with column 0, or one that does not parse, still gives a Selection record below, but
    // nothing is journalled or stored for it.
    if (column != 0 && tract) {
        const QString mode = m_host.protectionModeText(*tract);
        HalfSetMemory* memory = m_host.memory();
        if (m_host.request() != SncpRequest::ReadSelections) {
            // The operator's own switch: journalled as such, and remembered as the tract's last selection
            // text so that polling does not report it again as an automatic switch.
            m_host.journal(db::JournalEvent{job.id, job.loop, kind::SncpSwitch, column, m_host.now(),
                                            path.work ? text::UserToWork : text::UserToProtect});
            if (memory)
                memory->setStateText(kind::SncpSwitch, column, selectionEventText(path.work, mode));
        }
        if (memory) {
            m_host.expected().protectionMode[std::size_t(column)] = mode;
            DeviceEvents events(
                job.id, job.loop, *memory, m_host.expected(), m_host.database(), m_expectedTexts,
                [this](const db::JournalEvent& event) { m_host.journal(event); }, m_host.now());
            events.sncpSelection(column, path.work);
        } else {
            // Without a memory no event is made, and only the path in use is kept as the expected
            // value.
            m_host.expected().currentWork[std::size_t(column)] = path.work;
        }
    }
    records.append({SncpRecord::Kind::Selection, path.tract, path.work ? 0 : 1});
}

void SncpParser::followBuffer(QStringView buffer)
{
    // The buffer grows by one byte between calls; anything else means it was emptied (or trimmed) meanwhile.
    if (buffer.size() <= m_seen || buffer.size() == 1)
        bufferEmptied();
    m_seen = buffer.size();
}

void SncpParser::onByte(QStringView buffer)
{
    followBuffer(buffer);
    m_watch.push(buffer);
    const TDevice& job = m_host.job();
    QList<SncpRecord> records;

    // Only a reply that names the job's own serial number counts. Unreachable is then the sole
    // record, and the buffer is emptied.
    if (m_watch.connNotAvailable() && m_watch.connSerial() == job.serialnumber) {
        m_host.sncpRecords({{SncpRecord::Kind::Unreachable, {}, 0}});
        m_host.deviceUnreachable();
        empty();
        return;
    }
    if (const std::optional<QString> tract = m_watch.prmdNotFound())
        records.append({SncpRecord::Kind::ModeMissing, *tract, 0});
    if (const std::optional<QString> tract = m_watch.sselNotFound())
        records.append({SncpRecord::Kind::SelectionMissing, *tract, 0});

    if (m_watch.protectionModeSet())
        records.append({SncpRecord::Kind::ControlsEnabled, {}, 0});
    if (const std::optional<ReplyWatch::TractMode> mode = m_watch.protectionMode()) {
        const int index = protectionModeIndex(mode->mode);
        records.append({SncpRecord::Kind::Mode, mode->tract, index});
        const int column = tractColumnOf(mode->tract);
        // The mode is journalled only when the request is not a read of the modes, and only for a
        // tract with a column.
        if (m_host.request() != SncpRequest::ReadModes && column != 0)
            m_host.journal(db::JournalEvent{job.id, job.loop, kind::SncpSwitch, column, m_host.now(),
                                            userModeText(index)});
    }

    if (m_watch.selectionSet()) {
        // A set selection gives a done record and a controls-enabled record, both ahead of the
        // Selection record added below.
        records.append({SncpRecord::Kind::SelectionDone, m_watch.selection()->tract, 0});
        records.append({SncpRecord::Kind::ControlsEnabled, {}, 0});
    }
    if (const std::optional<ReplyWatch::TractPath> path = m_watch.selection())
        selection(*path, records);

    // Both transaction endings end in 'D', so the two full texts are built only when the last byte
    // could complete one of them.
    if (!job.serialnumber.isEmpty() && buffer.endsWith(u'D')) {
        if (buffer.endsWith(
                QString(job.serialnumber + QStringLiteral(": TRANSACTION COMMITTED AND SAVED")))) {
            records.append({SncpRecord::Kind::Saved, {}, 0});
            m_host.transactionSaved();
        } else if (buffer.endsWith(QString(job.serialnumber + QStringLiteral(": TRANSACTION CANCELLED")))) {
            records.append({SncpRecord::Kind::Cancelled, {}, 0});
        }
    }

    if (!records.isEmpty())
        m_host.sncpRecords(records);
    if (m_watch.endsWithPrompt())
        empty();
}

} // namespace rc::link::parse
