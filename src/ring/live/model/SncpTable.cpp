/*
 * Holds the fixed list texts of the SNCP window and moves a half-set's SNCP state between the
 * ring's LinkSetup table and an SncpTable. load fills the 63 slots from two queries, ports first
 * and then streams, and marks each slot it fills as known. save writes mode text and selection for
 * a given list of tracts inside one write transaction.
 */
#include "ring/live/model/SncpTable.h"

#include "db/Schema.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>

namespace rc::ring::live {

using rc::db::execOrThrow;

const QStringList& protectionModeTexts()
{
    static const QStringList texts = {QStringLiteral("отсутствует"), QStringLiteral("статический"),
                                      QStringLiteral("динамический"), QStringLiteral("ручной")};
    return texts;
}

const QStringList& selectionTexts()
{
    static const QStringList texts = {QStringLiteral("основной"), QStringLiteral("резервный")};
    return texts;
}

QString loopBackText()
{
    return QStringLiteral("Заворот");
}

int protectionModeIndex(const QString& text)
{
    // Matching is exact and case-sensitive; any text not in the list gives -1.
    return int(protectionModeTexts().indexOf(text));
}

int SncpTract::modeIndex() const
{
    // Without a protection channel the mode reads as 0 whatever prmd holds; an unknown text also
    // becomes 0 through max.
    if (p == 0)
        return 0;
    return std::max(0, protectionModeIndex(prmd));
}

SncpTable SncpTable::load(const QSqlDatabase& db, int ring, int device)
{
    SncpTable table;
    const QString name = rc::db::Schema::linkSetupTable(ring);
    // Without the ring's table the result holds 63 tracts with known=false and default values.
    if (!db.tables().contains(name, Qt::CaseInsensitive))
        return table;
    const QString ports =
        QStringLiteral("select we,w,p,prmd,plate,nport,ssel,zavorottracts from %1 where koddevice=? and "
                       "plateto<>6 and plateto<>7 and adjust=true")
            .arg(name);
    const QString streams =
        QStringLiteral("select we,w,p,prmd,plate,npotok,ssel,zavorottracts from %1 where koddevice=? and "
                       "plateto=1 and adjust=false order by npotok")
            .arg(name);
    // Streams are read after ports, so when both queries place a row on the same board and number,
    // the stream row's values are the ones kept.
    for (const QString& sql : {ports, streams}) {
        QSqlQuery query = execOrThrow(db, sql, {device});
        while (query.next()) {
            const int board = query.value(4).toInt();
            const int n = query.value(5).toInt();
            // Out-of-range rows are skipped so that at() stays inside the 63-slot array; board 3,
            // number 21 maps to index 62.
            if (board < 1 || board > rc::link::BoardCount || n < 1 || n > rc::link::TractsPerBoard)
                continue;
            SncpTract& t = table.at(board, n);
            t.known = true;
            t.we = query.value(0).toBool();
            t.w = query.value(1).toInt();
            t.p = query.value(2).toInt();
            t.prmd = query.value(3).toString();
            t.ssel = query.value(6).toBool();
            t.loopBack = query.value(7).toBool();
        }
    }
    return table;
}

void SncpTable::save(const QSqlDatabase& db, int ring, int device, const QList<Stored>& tracts)
{
    const QString sql =
        QStringLiteral("update %1 set prmd=?,ssel=? where koddevice=? and plate=? and npotok=? "
                       "and linksetup=true")
            .arg(rc::db::Schema::linkSetupTable(ring));
    // Either every update commits together or, if execOrThrow throws, commit is never reached; an
    // empty list still opens and commits the transaction.
    rc::db::WriteTransaction transaction(db);
    for (const Stored& t : tracts)
        execOrThrow(db, sql, {t.prmd, t.ssel, device, t.board, t.n});
    transaction.commit();
}

} // namespace rc::ring::live
