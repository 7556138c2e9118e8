/*
 * Drives the port-matrix editor of one ring over working copies of its tables. open() creates the
 * copies, reads the half-sets and requested counts, adds rows for missing cells, and then load()
 * builds a RingSnapshot and the linked counts from them. Requests live in a symmetric n×n list
 * indexed by half-set position, mirroring both directions of the briges rows. typed, increment and
 * decrement check limits and maxima before storeRequest writes a value. The assignment passes work
 * on the snapshot, store it in one transaction and reload. save rebuilds the transit, copies the
 * working tables back and saves the settings in one transaction, and close drops the copies.
 */
#include "config/model/PortMatrix.h"

#include "config/model/LinkRules.h"
#include "config/model/PlateKinds.h"
#include "db/SqlUtil.h"

#include <QSqlQuery>
#include <algorithm>
#include <map>

namespace rc::config {

using rc::db::execOrThrow;

namespace {

const QString InformationCaption = QStringLiteral("Информация");
const QString WrongInputCaption = QStringLiteral("Неверный ввод");

} // namespace

PortMatrix::PortMatrix(QSqlDatabase db, int ring)
    : m_db(std::move(db))
    , m_ring(ring)
{}

void PortMatrix::open()
{
    const TableSet work = TableSet::workingCopy(m_ring);
    rc::db::WriteTransaction tx(m_db);
    LinkRules::createWorkingCopies(m_db, m_ring);
    {
        QSqlQuery q = execOrThrow(
            m_db, QStringLiteral("select name from namering where visible=true and kod=?"), {m_ring});
        // A ring with no visible row gets an empty name.
        m_ringName = q.next() ? q.value(0).toString() : QString();
    }
    m_settings = RingSettings::load(m_db, m_ring);
    m_halfSets.clear();
    {
        QSqlQuery q = execOrThrow(
            m_db, QStringLiteral("select id,name from %1 where loop=? order by id").arg(work.devices()),
            {m_ring});
        while (q.next())
            m_halfSets.append({q.value(0).toInt(), q.value(1).toString(), 0});
    }
    // The cells: a pair is looked for as (a, b), then as (b, a); a pair without a row gets one with 0.
    std::map<std::pair<int, int>, int> stored;
    {
        QSqlQuery q = execOrThrow(
            m_db,
            QStringLiteral("select devicefrom,deviceto,chanelcount from %1 where kodnamering=? order by kod")
                .arg(work.briges()),
            {m_ring});
        // try_emplace keeps the first row of each ordered pair in kod order, so later duplicates
        // are ignored. Negative counts are read as 0.
        while (q.next())
            stored.try_emplace({q.value(0).toInt(), q.value(1).toInt()}, std::max(0, q.value(2).toInt()));
    }
    const int n = size();
    m_requests = QList<int>(n * n, 0);
    QSqlQuery insert(m_db);
    if (!insert.prepare(
            QStringLiteral("insert into %1 (devicefrom,deviceto,chanelcount,kodnamering) values (?,?,0,?)")
                .arg(work.briges())))
        rc::db::throwQueryError(insert, QStringLiteral("SQL error"));
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const int a = m_halfSets[i].id;
            const int b = m_halfSets[j].id;
            // A pair's count is looked up as (a, b) first, then as (b, a). Half-sets 5 and 9 with
            // only the row (9, 5, 4) get request 4 in both cells. A pair with neither row gets a
            // new (a, b, 0) row and request 0.
            auto it = stored.find({a, b});
            if (it == stored.end())
                it = stored.find({b, a});
            int count = 0;
            if (it != stored.end()) {
                count = it->second;
            } else {
                insert.addBindValue(a);
                insert.addBindValue(b);
                insert.addBindValue(m_ring);
                if (!insert.exec())
                    rc::db::throwQueryError(insert, QStringLiteral("SQL error"));
            }
            // Both cells get the same count, which keeps the request matrix symmetric.
            m_requests[cell(i, j)] = count;
            m_requests[cell(j, i)] = count;
        }
    }
    tx.commit();
    m_open = true;
    load();
    for (MatrixHalfSet& h : m_halfSets)
        h.budget = matrix::portBudget(m_working, h.id);
}

void PortMatrix::close()
{
    // Calling close before open, or twice, does nothing.
    if (!m_open)
        return;
    m_open = false;
    rc::db::WriteTransaction tx(m_db);
    LinkRules::dropWorkingCopies(m_db, m_ring);
    tx.commit();
}

void PortMatrix::load()
{
    const TableSet work = TableSet::workingCopy(m_ring);
    m_working = RingSnapshot::load(m_db, work, m_settings);
    m_classes = PortClasses::load(m_db, work);
    // The hash holds only non-zero pairs, so value() gives 0 for every other cell. The diagonal
    // stays 0.
    const QHash<std::pair<int, int>, int> counts = matrix::linkedPortsByPair(m_working);
    const int n = size();
    m_linked = QList<int>(n * n, 0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j)
                m_linked[cell(i, j)] = counts.value({m_halfSets[i].id, m_halfSets[j].id});
}

void PortMatrix::recount()
{
    load();
}

int PortMatrix::indexOf(int id) const
{
    for (int i = 0; i < size(); ++i)
        if (m_halfSets[i].id == id)
            return i;
    return -1;
}

int PortMatrix::request(int a, int b) const
{
    // The diagonal and out-of-range indexes read as 0; linked and maximum use the same guard.
    return a == b || a < 0 || b < 0 || a >= size() || b >= size() ? 0 : m_requests[cell(a, b)];
}

int PortMatrix::linked(int a, int b) const
{
    return a == b || a < 0 || b < 0 || a >= size() || b >= size() ? 0 : m_linked[cell(a, b)];
}

int PortMatrix::total() const
{
    // Each pair is held in both of its cells, so every request is counted twice. typed accounts
    // for this with 2 × (value − request).
    int sum = 0;
    for (int v : m_requests)
        sum += v;
    return sum;
}

void PortMatrix::setSettings(const RingSettings& settings)
{
    m_settings = settings;
    m_working.setSettings(settings);
}

int PortMatrix::maximum(int a, int b) const
{
    if (a == b || a < 0 || b < 0 || a >= size() || b >= size())
        return 0;
    const int idA = m_halfSets[a].id;
    const int idB = m_halfSets[b].id;
    // Links still possible plus links already made. If both are 0, the two half-sets have no ports
    // of a common class, and the maximum is 0.
    const int sum =
        matrix::possibleLinks(m_working, m_classes, idA, idB) + matrix::linkedPorts(m_working, idA, idB);
    if (sum == 0)
        return 0;
    // What each half-set has left after its other cells.
    int rowOthers = 0;
    int columnOthers = 0;
    // rowOthers is the rest of row a and columnOthers the rest of column b; the diagonal adds 0.
    // Example: budget of a 10 with others 6 gives 4, budget of b 8 with others 7 gives 1, sum 5,
    // so the maximum is 1. When the others exceed a budget, the result is negative.
    for (int m = 0; m < size(); ++m) {
        if (m != b)
            rowOthers += request(a, m);
        if (m != a)
            columnOthers += request(m, b);
    }
    const int rowFree = m_halfSets[a].budget - rowOthers;
    const int columnFree = m_halfSets[b].budget - columnOthers;
    return std::min({rowFree, columnFree, sum});
}

void PortMatrix::storeRequest(int a, int b, int value)
{
    const TableSet work = TableSet::workingCopy(m_ring);
    const int idA = m_halfSets[a].id;
    const int idB = m_halfSets[b].id;
    rc::db::WriteTransaction tx(m_db);
    // Both direction rows are updated, so either lookup order in open finds the same count. Memory
    // changes only after the commit.
    for (const auto& [from, to] : {std::pair{idA, idB}, std::pair{idB, idA}})
        execOrThrow(
            m_db,
            QStringLiteral("update %1 set chanelcount=? where devicefrom=? and deviceto=? and kodnamering=?")
                .arg(work.briges()),
            {value, from, to, m_ring});
    tx.commit();
    m_requests[cell(a, b)] = value;
    m_requests[cell(b, a)] = value;
}

PortMatrix::Change PortMatrix::refuse(int a, int b, const Notice& notice) const
{
    // The current request is returned so the caller can put the cell back.
    return {false, request(a, b), notice};
}

PortMatrix::Change PortMatrix::typed(int a, int b, int value)
{
    if (a == b || a < 0 || b < 0 || a >= size() || b >= size())
        return {false, 0, std::nullopt};
    value = std::max(0, value);
    // The total as it would be after the change. With total 120, request 2 and a typed 5, it is
    // 120 + 2 × 3 = 126.
    const int shownTotal = total() + 2 * (value - request(a, b));
    if (shownTotal > TypedTotalLimit)
        return refuse(
            a, b, {QStringLiteral("Максимальное число не может превысить 132 порта!"), InformationCaption});
    // An unchanged value is accepted before the maximum is checked, so a cell that is now above
    // its maximum can be retyped as it is.
    if (value == request(a, b))
        return {true, value, std::nullopt};
    // The smaller of the two directions' maxima bounds the cell. The notice reports that bound
    // minus the linked count as the ports left free in b.
    const int most = std::min(maximum(a, b), maximum(b, a));
    if (value > most)
        return refuse(a, b,
                      {QStringLiteral("В пункте ") + m_halfSets[b].name + QStringLiteral(" осталось ") +
                           QString::number(most - linked(a, b)) + QStringLiteral(" свободных портов"),
                       WrongInputCaption, true});
    if (value < linked(a, b))
        return refuse(a, b,
                      {QStringLiteral("В этом направлении назначено больше портов.Сначала удалите не нужные "
                                      "больше порты."),
                       WrongInputCaption, true});
    storeRequest(a, b, value);
    return {true, value, std::nullopt};
}

PortMatrix::Change PortMatrix::increment(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= size() || b >= size())
        return {false, 0, std::nullopt};
    // Stepping up is refused while the free-stream balance is not positive or the total has
    // reached StepTotalLimit.
    if (freeStreamBalance() <= 0 || total() >= StepTotalLimit)
        return refuse(
            a, b, {QStringLiteral("Максимальное число не может превысить 126 потоков!"), InformationCaption});
    const int most = std::min(maximum(a, b), maximum(b, a));
    const int next = request(a, b) + 1;
    if (next > most)
        return refuse(a, b, {QStringLiteral("Нету портов!"), InformationCaption});
    // If the request plus one is still below the linked count, it is left unchanged and no notice
    // is given.
    if (next < linked(a, b))
        return {false, request(a, b), std::nullopt};
    storeRequest(a, b, next);
    return {true, next, std::nullopt};
}

PortMatrix::Change PortMatrix::decrement(int a, int b)
{
    if (a == b || a < 0 || b < 0 || a >= size() || b >= size())
        return {false, 0, std::nullopt};
    const int most = maximum(a, b);
    const int current = request(a, b);
    // A cell above its maximum comes down to it first.
    const int from = current > most && most >= linked(a, b) ? most : current;
    const int next = from - 1;
    if (next >= linked(a, b) && next <= most) {
        storeRequest(a, b, next);
        return {true, next, std::nullopt};
    }
    if (from != current) {
        storeRequest(a, b, from);
        return {true, from, std::nullopt};
    }
    return {false, current, std::nullopt};
}

int PortMatrix::portProgressMaximum() const
{
    int sum = 0;
    // Sums the links still missing in the cells below the diagonal. A cell linked beyond its
    // request adds 0.
    for (int column = 0; column < size(); ++column)
        for (int row = column + 1; row < size(); ++row)
            if (request(row, column) != 0)
                sum += std::max(0, request(row, column) - linked(row, column));
    return sum;
}

matrix::PortPassResult PortMatrix::assignPorts(const matrix::Progress& progress)
{
    QList<matrix::Cell> cells;
    QHash<std::pair<int, int>, std::pair<int, int>> indexes; // ids -> (row, column) index
    // Cells are collected column by column below the diagonal, and indexes maps each id pair back
    // to its positions for needsWork.
    for (int column = 0; column < size(); ++column) {
        for (int row = column + 1; row < size(); ++row) {
            if (request(row, column) == 0)
                continue;
            const matrix::Cell c{m_halfSets[row].id, m_halfSets[column].id, request(row, column)};
            cells.append(c);
            indexes.insert({c.row, c.column}, {row, column});
        }
    }
    const auto needsWork = [&](const matrix::Cell& c) {
        const auto [row, column] = indexes.value({c.row, c.column});
        // This runs when the pass reaches each cell, so both sides reflect the links that earlier
        // cells have already made in m_working.
        return maximum(row, column) != matrix::linkedPorts(m_working, c.row, c.column);
    };
    matrix::PortPassResult result;
    try {
        result = matrix::assignPorts(m_working, m_classes, cells, needsWork, portProgressMaximum(), progress);
        rc::db::WriteTransaction tx(m_db);
        m_working.storeRows(m_db);
        tx.commit();
    } catch (...) {
        load(); // what the working copy holds
        throw;
    }
    // The reload refreshes the linked counts and port classes after the new links.
    load();
    return result;
}

matrix::ChannelPassResult PortMatrix::assignChannels(const matrix::Progress& progress)
{
    matrix::ChannelPassResult result;
    // The channels that count as taken depend on the settings (Ethernet channel, VC-3 switches,
    // service channel), so the snapshot gets the current ones first.
    m_working.setSettings(m_settings);
    try {
        result = matrix::assignChannels(m_working, progress);
        rc::db::WriteTransaction tx(m_db);
        m_working.storeRows(m_db);
        tx.commit();
    } catch (...) {
        load();
        throw;
    }
    load();
    return result;
}

TransitReport PortMatrix::rebuildTransit()
{
    m_working.setSettings(m_settings);
    // The snapshot is changed and stored but not reloaded.
    const TransitReport report = LoopBack::rebuild(m_working);
    rc::db::WriteTransaction tx(m_db);
    LoopBack::store(m_db, m_working);
    tx.commit();
    return report;
}

void PortMatrix::clear()
{
    const TableSet work = TableSet::workingCopy(m_ring);
    rc::db::WriteTransaction tx(m_db);
    execOrThrow(
        m_db,
        QStringLiteral("update %1 set w100=false,w200=false,w300=false,e100=false,e200=false,e300=false,"
                       "mat_w100=0,mat_w200=0,mat_w300=0,mat_e100=0,mat_e200=0,mat_e300=0,wzavorot=? "
                       "where loop=?")
            .arg(work.devices()),
        {TransitMap::clearedText(), m_ring});
    execOrThrow(m_db, QStringLiteral("update %1 set chanelcount=0 where kodnamering=?").arg(work.briges()),
                {m_ring});
    execOrThrow(m_db,
                QStringLiteral("update %1 set platefrom=0,w=0,p=0,we=true,prmd=?").arg(work.linkSetup()),
                {QStringLiteral("отсутствует")});
    tx.commit();
    // The reset settings stay in memory and reach the database only through save. load() rebuilds
    // the snapshot with them.
    m_requests.fill(0);
    RingSettings cleared = m_settings;
    cleared.ethd = RingSettings::Dccr;
    cleared.ethw.clear();
    cleared.ethe.clear();
    cleared.cce11.clear();
    cleared.cce12.clear();
    cleared.cceoff = true;
    cleared.vc3Switch = {false, false, false};
    m_settings = cleared;
    load();
}

QString PortMatrix::save(TransitReport* report)
{
    // Settings are validated before any write, and a refusal text is returned unchanged.
    const QString refusal = m_settings.validate();
    if (!refusal.isEmpty())
        return refusal;
    rc::db::WriteTransaction tx(m_db);
    m_working.setSettings(m_settings);
    const TransitReport transit = LoopBack::rebuild(m_working);
    LoopBack::store(m_db, m_working);
    LinkRules::copyBack(m_db, m_ring);
    const QString stored = m_settings.save(m_db, m_ring);
    if (!stored.isEmpty())
        return stored; // the transaction is rolled back
    tx.commit();
    // The transit report is handed out only after a successful commit.
    if (report)
        *report = transit;
    return QString();
}

QList<PlanRow> PortMatrix::plan() const
{
    QList<const LinkRow*> ports;
    for (const LinkRow& r : m_working.rows())
        if (r.adjust && r.isLinked() && m_working.halfSet(r.device) && m_working.partner(r))
            ports.append(&r);
    // Ordered by slot, then port number, then row kod; the sort is stable.
    std::stable_sort(ports.begin(), ports.end(), [](const LinkRow* x, const LinkRow* y) {
        return std::tuple(x->slot, x->nPort, x->kod) < std::tuple(y->slot, y->nPort, y->kod);
    });
    QList<PlanRow> out;
    for (const LinkRow* r : std::as_const(ports)) {
        const LinkRow* p = m_working.partner(*r);
        const HalfSetNode* partnerHalfSet = m_working.halfSet(p->device);
        // The partner's half-set name is empty when the partner's device is not a half-set of the
        // snapshot.
        out.append({m_working.halfSet(r->device)->name, PlateKinds::portName(r->plateTo, r->slot, r->nPort),
                    partnerHalfSet ? partnerHalfSet->name : QString(),
                    PlateKinds::portName(p->plateTo, p->slot, p->nPort)});
    }
    return out;
}

} // namespace rc::config
