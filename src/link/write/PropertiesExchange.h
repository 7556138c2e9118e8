#pragma once

#include "config/model/DevicePropertiesStore.h"
#include "link/monitor/ActivityParser.h"
#include "link/monitor/RequestBoard.h"
#include "link/write/WriteShared.h"

#include <QVariantMap>

// The exchange of one half-set's properties window with its half-set: reading the settings (activity 3) and
// writing them (activity 4: the write into the temporary storage, "cmmt save", "rlbk").
//
// What a read finds is sent to the window as a map of values under the keys the half-sets use for their
// settings ("optic.w", "j0id.e", "sync", "dcc", "card.2", "j2id.C1.5", "erld.ETH2.1", "dmod.D3.1.br", ...);
// applyReadValues() puts them into the window's properties and tells which differ from what it held.
namespace rc::link::write {

// Puts the values of a read into `properties` and returns the names of the settings that differed. The DCC
// lock-transparent mode of a side reads back on both of its channels after a write (the write sets it with
// the DCC-M form of the command): a DCC-R channel reading lock transparent beside a DCC-M channel that is
// lock transparent matches whatever DCC-R mode the properties hold.
QStringList applyReadValues(const QVariantMap& read, rc::config::DeviceProperties& properties);

// What a read of the DCC modes shows after the modes (DCCRW, DCCRE, DCCMW, DCCME, item indexes 0..3) were
// written: the fourth DCC-M mode of a side shows on its DCC-R channel too.
std::array<int, 4> dccModesAfterWrite(const std::array<int, 4>& written);

class SettingsReadParser : public ActivityParser
{
public:
    explicit SettingsReadParser(WriteShared& shared);

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobStarted(ParserContext& context) override;
    void jobEnded(ParserContext& context) override;

private:
    // The answer of one read command, taken from its block (echo, reply, prompt).
    void take(const Command& read, QStringView block, ParserContext& context);
    bool boardsReported(QStringView block, ParserContext& context);
    void publish(ParserContext& context, const QString& what, const QVariantMap& values);

    WriteShared& m_shared;
    QVariantMap m_values;
    bool m_stopped = false;
};

class SettingsWriteParser : public ActivityParser
{
public:
    explicit SettingsWriteParser(WriteShared& shared);

    void onByte(ReplyBuffer& buffer, const ReplyBuffer::Step& step, ParserContext& context) override;
    void jobStarted(ParserContext& context) override;
    void jobBroken(ParserContext& context) override;

private:
    void publish(ParserContext& context, const QString& what, const QVariantMap& values);
    void status(ParserContext& context, const QString& text, const QString& color);
    void done(ParserContext& context, const QVariantMap& finished);

    WriteShared& m_shared;
    int m_writeTag = 0; // the request this job serves
    SentCommandWatch m_sent;
};

} // namespace rc::link::write
