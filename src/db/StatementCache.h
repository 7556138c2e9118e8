#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

namespace rc::db {

// Statements of one connection, each prepared once and run again with new values, and a generation number
// that tells whether values read earlier may still be used.
//
// Preparing a statement costs SQLite a parse and a plan, which is most of the time of a small look-up;
// code that asks the same questions again and again (the monitoring engine, once per job) keeps them here.
// Values read through the cache may be kept by the caller for as long as generation() stays the same:
// refresh() advances it when another connection has committed since the last refresh (counted by
// CommitCounter for the program's connections, else SQLite's `PRAGMA data_version`), and the owner advances
// it with invalidate() after writes of its own that such values depend on (or when the work it serves
// changes). ValueCache below is a keyed store that empties itself when the generation moves on.
//
// Not thread-safe: one cache per connection, used in that connection's thread. The connection must outlive
// the cache.
class StatementCache
{
public:
    // A statement that has run, positioned before its first row. It is reset when this goes out of scope
    // (so no read transaction stays open); read it before running the same statement text again.
    class Run
    {
    public:
        explicit Run(QSqlQuery* query)
            : m_query(query)
        {}
        Run(Run&& other) noexcept
            : m_query(std::exchange(other.m_query, nullptr))
        {}
        Run& operator=(Run&&) = delete;
        Run(const Run&) = delete;
        ~Run()
        {
            if (m_query)
                m_query->finish();
        }
        QSqlQuery& operator*() const { return *m_query; }
        QSqlQuery* operator->() const { return m_query; }
        bool next() const { return m_query->next(); }
        QVariant value(int index) const { return m_query->value(index); }

    private:
        QSqlQuery* m_query;
    };

    explicit StatementCache(QSqlDatabase db);
    ~StatementCache();
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;

    // Runs `sql` with `values` bound in order; throws DbError on failure (the statement is then prepared
    // afresh next time, e.g. after its table was dropped and made again).
    Run run(const QString& sql, const QVariantList& values = {});

    // The number of the current generation of cached values.
    quint64 generation() const { return m_generation; }
    // Whether another connection committed since the last call; if so the generation moves on. Returns true
    // when the generation moved. On a connection whose commits are counted (see CommitCounter) this reads
    // two counters; on any other it runs one prepared pragma.
    bool refresh();
    // Values read before this call are not to be used any more.
    void invalidate() { ++m_generation; }

    QSqlDatabase database() const { return m_db; }
    int statementCount() const { return int(m_statements.size()); }

private:
    QSqlDatabase m_db;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
    quint64 m_generation = 1;
    qint64 m_dataVersion = -1;
    std::shared_ptr<const std::atomic<quint64>> m_ownCommits; // null: the connection is not counted
    std::optional<quint64> m_othersSeen;
};

// Values keyed by K, read through a StatementCache and kept while its generation stays the same.
template <class K, class V> class ValueCache
{
public:
    // The kept value of `key`, or null; forgets everything when the generation has moved on.
    const V* find(const K& key, quint64 generation)
    {
        if (generation != m_generation) {
            m_values.clear();
            m_generation = generation;
            return nullptr;
        }
        auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? nullptr : &it.value();
    }
    const V& insert(const K& key, V value, quint64 generation)
    {
        if (generation != m_generation) {
            m_values.clear();
            m_generation = generation;
        }
        return m_values.insert(key, std::move(value)).value();
    }
    void clear() { m_values.clear(); }

private:
    QHash<K, V> m_values;
    quint64 m_generation = 0;
};

} // namespace rc::db
