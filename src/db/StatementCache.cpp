#include "db/StatementCache.h"

#include "db/CommitCounter.h"
#include "db/SqlUtil.h"

namespace rc::db {

StatementCache::StatementCache(QSqlDatabase db)
    : m_db(std::move(db))
    , m_ownCommits(CommitCounter::ownCommits(m_db.connectionName()))
{}

StatementCache::~StatementCache() = default;

StatementCache::Run StatementCache::run(const QString& sql, const QVariantList& values)
{
    // operator[] inserts an empty slot for new text; each failure path below removes it again, so
    // the next call prepares afresh.
    std::shared_ptr<QSqlQuery>& slot = m_statements[sql];
    if (!slot) {
        auto query = std::make_shared<QSqlQuery>(m_db);
        query->setForwardOnly(true);
        if (!query->prepare(sql)) {
            m_statements.remove(sql);
            throwQueryError(*query, QStringLiteral("SQL error"));
        }
        slot = std::move(query);
    }
    const std::shared_ptr<QSqlQuery> query = slot; // stays alive if a failure removes it from the cache
    // Values bind by position, overwriting the previous run's values at the same indexes.
    for (int i = 0; i < values.size(); ++i)
        query->bindValue(i, values.at(i));
    if (!query->exec()) {
        query->finish();
        m_statements.remove(sql);
        throwQueryError(*query, QStringLiteral("SQL error"));
    }
    return Run(query.get());
}

bool StatementCache::refresh()
{
    if (m_ownCommits) {
        const quint64 others = CommitCounter::othersThan(*m_ownCommits);
        if (m_othersSeen == others)
            return false;
        // The first call only records the baseline and returns false; only a later differing count
        // advances the generation.
        const bool first = !m_othersSeen;
        m_othersSeen = others;
        if (!first)
            ++m_generation;
        return !first;
    }
    Run version = run(QStringLiteral("PRAGMA data_version"));
    const qint64 value = version.next() ? version.value(0).toLongLong() : -1;
    if (value == m_dataVersion)
        return false;
    const bool first = m_dataVersion < 0;
    m_dataVersion = value;
    if (!first)
        ++m_generation;
    return !first;
}

} // namespace rc::db
