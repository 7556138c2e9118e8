/*
 * Test rig that joins a loader engine to a board simulator over loopback. `ScriptedMessages`
 * records each message box and answers questions from a queue. `LoaderRig` starts the simulator
 * first, builds the engine with the simulator's command port and copies the engine's log into a
 * buffer. `connect()` must then be called: it starts the engine, gives the simulator the engine's
 * listening port and waits for the link. If the simulator fails to start, no engine is built and
 * `connect()` returns false.
 */
#pragma once

// A loader engine connected over loopback to a board simulator, with scripted message boxes.
#include "BoardSim.h"
#include "loader/LoaderEngine.h"
#include "loader/LogBuffer.h"
#include "loader/MessageService.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

struct ScriptedMessages : loader::MessageService
{
    struct Shown
    {
        QString caption;
        QString text;
    };
    QList<Shown> shown;
    QList<Shown> asked;
    QList<bool> answers; // taken in order; then `otherwise`
    bool otherwise = true;

    void show(Icon, const QString& caption, const QString& text) override { shown.append({caption, text}); }
    bool ask(const QString& caption, const QString& text) override
    {
        asked.append({caption, text});
        // Queued answers are used front first; once the queue is empty, every question gets
        // `otherwise`.
        return answers.isEmpty() ? otherwise : answers.takeFirst();
    }
};

inline loader::EngineOptions quickEngineOptions()
{
    loader::EngineOptions o;
    o.listenAddress = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port; the rig reads it back through listenPort() after
    // start.
    o.listenPort = 0;
    o.tickMs = 200;
    o.progressCheckMs = 20;
    o.packMoveTimeoutMs = 5000;
    return o;
}

inline boardsim::Options quickSimOptions()
{
    boardsim::Options o;
    o.loaderPort = 0; // announced once the engine listens
    o.commandPort = 0;
    o.announcePort = 0;
    o.announceIntervalMs = 200;
    return o;
}

struct LoaderRig
{
    ScriptedMessages messages;
    std::unique_ptr<boardsim::BoardSim> sim;
    std::unique_ptr<loader::LoaderEngine> engine;
    loader::LogBuffer log;

    explicit LoaderRig(boardsim::Options simOptions = quickSimOptions(),
                       loader::EngineOptions engineOptions = quickEngineOptions())
    {
        sim = std::make_unique<boardsim::BoardSim>(simOptions);
        if (!sim->start())
            return;
        // The engine needs the simulator's command port, so it can only be built once the
        // simulator has started.
        engineOptions.boardCommandPort = sim->commandPort();
        engine =
            std::make_unique<loader::LoaderEngine>(messages, loader::NameLists::defaults(), engineOptions);
        // With the engine as context, the connection ends when the engine is destroyed.
        QObject::connect(engine.get(), &loader::LoaderEngine::logged, engine.get(),
                         [this](const QString& text, int mode) { log.add(text, mode); });
    }

    // Starts listening and lets the board announce itself; true once the link is up.
    bool connect(int timeoutMs = 5000)
    {
        if (!engine || !engine->start())
            return false;
        // The simulator learns the engine's port only now, because that port exists only after
        // start.
        sim->setLoaderPort(engine->listenPort());
        return QTest::qWaitFor([this] { return engine->linkUp(); }, timeoutMs);
    }

    bool logHas(const QString& line) const { return log.lines().contains(line); }
};

// Writes a file of pseudo-random bytes into the folder.
inline QString writeFirmware(const QTemporaryDir& dir, const QString& name, qint64 size, quint32 seed = 1)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(seed);
    // A fixed seed gives the same bytes on every call, so equal size and seed give identical
    // files.
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(random.bounded(256));
    const QString path = dir.filePath(name);
    QFile file(path);
    // An empty path means the file could not be opened or was written short.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return {};
    return path;
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
