// Runs a fuzz entry without a fuzzing engine: over a stored corpus, then over random mutations of it for a
// bounded time, so that every build checks the entry's invariants and looks for crashes.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QRandomGenerator>
#include <cstddef>
#include <cstdint>

namespace rc::testing {

inline QList<QByteArray> readCorpus(const QString& folder)
{
    QList<QByteArray> inputs;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name)) {
        QFile f(file.filePath());
        if (f.open(QIODevice::ReadOnly))
            inputs << f.readAll();
    }
    return inputs;
}

// An input changed a little: bytes replaced, dropped, repeated or taken from another input.
inline QByteArray mutateBytes(QRandomGenerator& random, QByteArray input, const QList<QByteArray>& others)
{
    const int changes = 1 + random.bounded(4);
    for (int i = 0; i < changes; ++i) {
        const int at = input.isEmpty() ? 0 : random.bounded(int(input.size()));
        switch (random.bounded(5)) {
        case 0:
            if (!input.isEmpty())
                input[at] = char(random.bounded(256));
            break;
        case 1:
            input.remove(at, 1 + random.bounded(8));
            break;
        case 2:
            input.insert(at, input.mid(at, 1 + random.bounded(16)));
            break;
        case 3:
            if (!others.isEmpty()) {
                const QByteArray& other = others[random.bounded(int(others.size()))];
                const int from = other.isEmpty() ? 0 : random.bounded(int(other.size()));
                input.insert(at, other.mid(from, 1 + random.bounded(32)));
            }
            break;
        default:
            input.insert(at, char(random.bounded(256)));
            break;
        }
    }
    return input;
}

// Calls `entry` on every input of the corpus, then on mutations until `runs` were made or `budgetMs`
// passed; returns the number of mutations run.
template <typename Entry>
int replayAndMutate(const QList<QByteArray>& corpus, Entry entry, int runs, int budgetMs)
{
    const auto call = [&](const QByteArray& input) {
        entry(reinterpret_cast<const std::uint8_t*>(input.constData()), std::size_t(input.size()));
    };
    for (const QByteArray& input : corpus)
        call(input);
    QRandomGenerator random(42);
    QElapsedTimer timer;
    timer.start();
    int done = 0;
    while (done < runs && timer.elapsed() < budgetMs && !corpus.isEmpty()) {
        call(mutateBytes(random, corpus[random.bounded(int(corpus.size()))], corpus));
        ++done;
    }
    return done;
}

} // namespace rc::testing
