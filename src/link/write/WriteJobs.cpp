/*
 * Puts the four write activities in front of an existing set of reply parsers and registers the
 * script each of them sends. WriteParsers owns one WriteShared that its ring, matrix,
 * settings-read and settings-write parsers all hold by reference. installWriteJobs hands a pointer
 * to that same object to the builders, so a builder that cannot build a script records the problem
 * under the half-set's id, and the parser of that activity finds it there. The engine's parsers
 * must come from withWriteJobs before installWriteJobs is called; any other activity goes to the
 * inner set.
 */
#include "link/write/WriteJobs.h"

#include "link/monitor/MonitoringEngine.h"

namespace rc::link::write {

// m_shared is declared before the four parsers, so it is fully built when each parser receives its
// reference; moving it below them would hand them an unbuilt object.
WriteParsers::WriteParsers(std::unique_ptr<ReplyParsers> inner, WriteOptions options)
    : m_inner(std::move(inner))
    , m_shared{options, {}}
    , m_ring(m_shared)
    , m_matrix(m_shared)
    , m_read(m_shared)
    , m_write(m_shared)
{}

ActivityParser* WriteParsers::parser(LinkMode activity)
{
    // The four write activities resolve to the parsers owned here; every other one goes to the
    // inner set, or gives nullptr when there is none.
    switch (activity) {
    case LinkMode::RingWrite:
        return &m_ring;
    case LinkMode::MatrixWrite:
        return &m_matrix;
    case LinkMode::SettingsRead:
        return &m_read;
    case LinkMode::SettingsWrite:
        return &m_write;
    default:
        return m_inner ? m_inner->parser(activity) : nullptr;
    }
}

std::unique_ptr<ReplyParsers> withWriteJobs(std::unique_ptr<ReplyParsers> inner, WriteOptions options)
{
    // Takes ownership of inner; installWriteJobs later recognises the result by its dynamic type.
    return std::make_unique<WriteParsers>(std::move(inner), options);
}

namespace {

// The port matrix window's own ring settings, over the ring's stored ones.
MatrixSettings matrixSettings(const QSqlDatabase& db, const PortMatrixState& w)
{
    // Starts from the ring's stored settings and overwrites only the keys the window has set; an
    // absent key keeps the stored value, so an empty map gives the stored settings unchanged.
    MatrixSettings m;
    rc::config::RingSettings& s = m.ring;
    s = rc::config::RingSettings::load(db, w.ring);
    const QVariantMap& v = w.settings;
    if (v.contains(QStringLiteral("ethd")))
        s.ethd = v.value(QStringLiteral("ethd")).toInt();
    auto text = [&](const char* key, QString& field) {
        if (v.contains(QLatin1String(key)))
            field = v.value(QLatin1String(key)).toString();
    };
    text("ethw", s.ethw);
    text("ethe", s.ethe);
    text("cce11", s.cce11);
    text("cce12", s.cce12);
    text("vc3w", s.vc3w);
    text("vc3e", s.vc3e);
    if (v.contains(QStringLiteral("cceoff")))
        s.cceoff = v.value(QStringLiteral("cceoff")).toBool();
    // The three switch keys map by position onto vc3Switch: "we200" sets vc3Switch[1].
    const char* const switches[3] = {"we100", "we200", "we300"};
    for (int i = 0; i < 3; ++i)
        if (v.contains(QLatin1String(switches[i])))
            s.vc3Switch[std::size_t(i)] = v.value(QLatin1String(switches[i])).toBool();
    return m;
}

// A script, or an empty one with the problem kept for the parser that reports it.
Script kept(WriteShared& shared, int device, const BuiltScript& built)
{
    // A failed build stores its problem under the device id and returns an empty script; a
    // successful one removes any problem left from an earlier attempt, so the parser never reports
    // a stale one.
    if (!built.ok()) {
        shared.problems.insert(device, *built.problem);
        return {};
    }
    shared.problems.remove(device);
    return built.script;
}

} // namespace

bool installWriteJobs(MonitoringEngine& engine)
{
    // Only a WriteParsers carries the WriteShared the builders need; with any other parser set
    // nothing is registered.
    auto* parsers = dynamic_cast<WriteParsers*>(&engine.parsers());
    if (!parsers)
        return false;
    // The builders capture this raw pointer, which stays valid as long as the WriteParsers object
    // lives.
    WriteShared* shared = &parsers->shared();
    engine.setScriptBuilder(
        LinkMode::RingWrite,
        [shared](LinkMode, const TDevice& job, const BoardSnapshot& board, const QSqlDatabase& db) {
            // In the test cycle every half-set commits its own settings.
            return kept(*shared, job.id, deviceSettingsScript(db, job.id, board.frame.ringWriteTest));
        });
    engine.setScriptBuilder(
        LinkMode::MatrixWrite,
        [shared](LinkMode, const TDevice& job, const BoardSnapshot& board, const QSqlDatabase& db) {
            const PortMatrixState* w = board.find<PortMatrixState>(job.loop);
            // No port matrix window for the job's loop gives an empty script without touching
            // problems, so a problem recorded earlier for this device stays.
            if (!w)
                return Script{};
            return kept(*shared, job.id, matrixWriteScript(db, job.loop, job.id, matrixSettings(db, *w)));
        });
    engine.setScriptBuilder(LinkMode::SettingsRead, [](LinkMode, const TDevice&, const BoardSnapshot&,
                                                       const QSqlDatabase&) { return settingsReadScript(); });
    engine.setScriptBuilder(LinkMode::SettingsWrite, [](LinkMode, const TDevice& job,
                                                        const BoardSnapshot& board, const QSqlDatabase&) {
        // The properties window's prepared payload is sent as it stands; no window for the device
        // gives an empty script.
        const DevicePropertiesState* w = board.find<DevicePropertiesState>(job.id);
        return w ? w->payload : Script{};
    });
    return true;
}

} // namespace rc::link::write
