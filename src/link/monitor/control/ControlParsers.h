#pragma once

#include "link/monitor/ActivityParser.h"
#include "link/monitor/control/ControlJobs.h"

#include <QHash>

// The reply parsers and job ends of the control jobs that act on one half-set through a small dialog:
// half-set information (activity 7), control channel restoration (9), reserve tract (10) and half-set reset
// (11); and what the counter and error resets (14, 15) add to the state polling parser that reads their
// replies. Every one of them ends a request the half-set cannot be reached for at once ("Не найдено
// устройство"), so that an unreachable half-set never holds the cycle: polling goes on, and the window
// decides whether to ask again.
namespace rc::link::control {

// The serial number named by a failed "conn" at the end of the text, or a null string.
QString connFailureSerial(QStringView text);
// Ends the current job at once: the new-job flag raised, script position and activity 0, the job dropped.
void endJobAtOnce(ParserContext& context);
// Writes a user-work event (category 15) for the ring and half-set; nothing for ring 0.
void journalUserWork(ParserContext& context, int option, int ring, int device, const QString& text);

// Activity 7: the installed boards ("vcfg") and the firmware listing ("flst") into TfmDispDevice.
class HalfSetInfoParser : public ActivityParser
{
public:
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobStarted(ParserContext& context) override;

private:
    bool card(QStringView text, ParserContext& context);
    bool firmware(QStringView text, ParserContext& context);
    void publish(ParserContext& context, const QString& what, const QVariantMap& values);

    std::array<int, BoardCount> m_kinds{-1, -1, -1};
};

// Activity 9: "dccm" has nothing to read; its end journals the restoration for the ring (half-set 0) while
// the ring still exists.
class ControlRestoreParser : public ActivityParser
{
public:
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobEnded(ParserContext& context) override;
};

// Activity 10: reads the reserve tracts into TfmTres ("tres") and writes them. What a write set is stored
// into Devices and journalled (option 78, one event per changed board) only when the half-set has confirmed
// it; a write that fails is journalled as not done.
class ReserveTractParser : public ActivityParser
{
public:
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobStarted(ParserContext& context) override;
    void jobEnded(ParserContext& context) override;
    void jobBroken(ParserContext& context) override;

    // The assignment last read from or written to a half-set (0, 0, 0 until then).
    ReserveTracts remembered(int device) const { return m_remembered.value(device, ReserveTracts{}); }

private:
    void publish(ParserContext& context, const QString& what, const QVariantMap& values);
    void journalFailure(ParserContext& context);

    bool m_write = false;
    int m_device = 0;
    ReserveTracts m_written{};
    ReserveTracts m_read{};
    QHash<int, ReserveTracts> m_remembered;
};

// Activity 11: "drst". "DEVICE NOW RESTARTING" ends the job at once as done, also when the half-set is the
// gateway and the session goes with it; one event with option 79 is journalled.
class HalfSetResetParser : public ActivityParser
{
public:
    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
};

// What the counter and error resets (activities 14, 15) do besides the state polling parser: the journal
// events (option 80) once every command has been answered, or as not done when the half-set cannot be
// reached or the link breaks; and the end of a request for an unreachable half-set.
class ResetJournal
{
public:
    // Whether the text ends with a failed "conn" for the job's half-set.
    static bool isUnreachable(QStringView text, const ParserContext& context);
    // The job's half-set cannot be reached: the failure is journalled, the request cleared, the job ended.
    void unreachable(ParserContext& context);
    void jobEnded(ParserContext& context);
    void jobBroken(ParserContext& context);

private:
    void journal(ParserContext& context, const QString& suffix);
};

} // namespace rc::link::control
