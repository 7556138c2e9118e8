// The journal view model: pages read on demand from either end and from their neighbours give exactly the
// rows of a plain ordered query, for filters served by either plan; rows added later are appended or the view
// rebuilt; a refused condition keeps what was shown.
#include "JournalFixture.h"
#include "journal/JournalModel.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

using rc::journal::JournalFilter;
using rc::journal::JournalModel;

class JournalModelTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void pagesMatchThePlainQuery_data();
    void pagesMatchThePlainQuery();
    void namesAndTexts();
    void rowsAddedLater();
    void refusedFilterKeepsTheView();

private:
    std::unique_ptr<JournalFixture> m_f;
    int m_ring = 0;
    QList<int> m_devices;
    int m_user = 0;
};

namespace {

const QDateTime start(QDate(2024, 6, 1), QTime(0, 0));

QStringList modelTexts(const JournalModel& model)
{
    QStringList texts;
    for (int i = 0; i < model.rowCount(); ++i)
        texts << model.rowAt(i).event;
    return texts;
}

} // namespace

void JournalModelTest::initTestCase()
{
    m_f = std::make_unique<JournalFixture>();
    m_ring = m_f->addRing(QStringLiteral("Кольцо"));
    for (int i = 1; i <= 5; ++i)
        m_devices << m_f->addDevice(m_ring, QStringLiteral("Узел %1").arg(i),
                                    QStringLiteral("10000%1").arg(i));
    m_user = m_f->addUser(QStringLiteral("Петров"));
    // 6,000 rows over twenty days; every seventh shares its moment with the one before (the key breaks the
    // tie), and the rows are written out of date order now and then.
    QRandomGenerator random(7);
    rc::db::WriteTransaction tx(m_f->db());
    QDateTime moment = start;
    for (int i = 0; i < 6000; ++i) {
        if (i % 7 != 0)
            moment = moment.addSecs(280);
        const QDateTime when = i % 97 == 0 ? moment.addSecs(-3600) : moment;
        m_f->event(QStringLiteral("e%1").arg(i), when, m_devices[random.bounded(5)], 1 + random.bounded(3),
                   1 + random.bounded(2), m_ring, i % 100 == 0 ? m_user : 0);
    }
    tx.commit();
}

void JournalModelTest::pagesMatchThePlainQuery_data()
{
    QTest::addColumn<int>("filter");
    QTest::newRow("no filter") << 0;
    QTest::newRow("one half-set (many rows: date index)") << 1;
    QTest::newRow("one user (few rows: its own index)") << 2;
    QTest::newRow("two days") << 3;
}

void JournalModelTest::pagesMatchThePlainQuery()
{
    QFETCH(int, filter);
    JournalFilter f = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    switch (filter) {
    case 1:
        f.pointsOn = true;
        f.setPointChecked(m_devices[2], true);
        break;
    case 2:
        f.userOn = true;
        f.user = m_user;
        break;
    case 3:
        f.periodOn = true;
        f.from = start.date().addDays(3);
        f.to = start.date().addDays(4);
        break;
    default:
        break;
    }
    const QStringList reference = m_f->kept(f);
    QVERIFY(reference.size() > 40);

    // Read from the end first (as an auto-refreshing view opens), then from the start, then the middle.
    JournalModel model(m_f->db());
    QVERIFY(model.setFilter(f));
    QCOMPARE(model.rowCount(), reference.size());
    QCOMPARE(model.scope().plan, filter == 2 ? JournalFilter::Plan::Indexed : JournalFilter::Plan::Ordered);
    for (int i = model.rowCount() - 1; i >= 0; --i)
        QCOMPARE(model.rowAt(i).event, reference[i]);
    JournalModel fresh(m_f->db());
    QVERIFY(fresh.setFilter(f));
    QCOMPARE(modelTexts(fresh), reference);
    JournalModel middle(m_f->db());
    QVERIFY(middle.setFilter(f));
    const int mid = middle.rowCount() / 2;
    QCOMPARE(middle.rowAt(mid).event, reference[mid]);
    QCOMPARE(middle.rowAt(mid + JournalModel::pageSize).event, reference.value(mid + JournalModel::pageSize));
    QCOMPARE(modelTexts(middle), reference);

    // Positions by key.
    const rc::journal::JournalRow some = middle.rowAt(mid);
    QCOMPARE(middle.rowOfKod(some.kod), mid);
    QCOMPARE(middle.rowOfKod(999999), -1);
}

void JournalModelTest::namesAndTexts()
{
    JournalFixture f(QStringLiteral("names"));
    const int ring = f.addRing(QStringLiteral("Старое кольцо"), false);
    const int device = f.addDevice(ring, QStringLiteral("Удалённый"), QStringLiteral("123456"), false);
    const int user = f.addUser(QStringLiteral("Бывший"), false);
    f.event(QStringLiteral("Маркер пропал \rОжидается A, принято B"),
            QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), device, 3, 115, ring, user);
    f.event(QStringLiteral("Нет сети"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 6)), 0, -1, 95, ring);
    JournalModel model(f.db());
    QVERIFY(model.setFilter(JournalFilter::initial(f.db(), 0, QDate::currentDate())));
    QCOMPARE(model.rowCount(), 2);
    auto cell = [&](int row, int column) { return model.index(row, column).data().toString(); };
    // Deleted users, rings and half-sets are still named; unknown categories and options stay empty.
    QCOMPARE(cell(0, JournalModel::UserColumn), QStringLiteral("Бывший"));
    QCOMPARE(cell(0, JournalModel::RingColumn), QStringLiteral("Старое кольцо"));
    QCOMPARE(cell(0, JournalModel::DeviceColumn), QStringLiteral("Удалённый"));
    QCOMPARE(cell(0, JournalModel::CategoryColumn), QStringLiteral("Ошибки маркера оптического потока"));
    QCOMPARE(cell(0, JournalModel::OptionColumn), QStringLiteral("J0 Восток"));
    QCOMPARE(cell(0, JournalModel::EventColumn), QStringLiteral("Маркер пропал  Ожидается A, принято B"));
    QCOMPARE(model.index(0, JournalModel::EventColumn).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Маркер пропал \nОжидается A, принято B"));
    QCOMPARE(cell(0, JournalModel::DateColumn), QStringLiteral("02.01.2024 03:04:05"));
    QCOMPARE(cell(1, JournalModel::CategoryColumn), QString());
    QCOMPARE(cell(1, JournalModel::OptionColumn), QString());
    QCOMPARE(cell(1, JournalModel::UserColumn), QString());
    QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QStringLiteral("Событие"));
    QVERIFY(!(model.flags(model.index(0, 0)) & Qt::ItemIsEditable));
}

void JournalModelTest::rowsAddedLater()
{
    JournalFixture f(QStringLiteral("later"));
    const int ring = f.addRing(QStringLiteral("К"));
    const int device = f.addDevice(ring, QStringLiteral("У"), QStringLiteral("111111"));
    const QDateTime t0(QDate(2024, 2, 1), QTime(8, 0));
    for (int i = 0; i < 600; ++i)
        f.event(QStringLiteral("r%1").arg(i), t0.addSecs(i), device, 1, 1, ring);
    JournalFilter filter = JournalFilter::initial(f.db(), 0, QDate::currentDate());
    filter.categoriesOn = true;
    filter.setAllOptions(0, true); // category 1 only
    JournalModel model(f.db());
    QVERIFY(model.setFilter(filter));
    QCOMPARE(model.rowAt(599).event, QStringLiteral("r599")); // the last page is at hand

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Newer rows (one of another category, which the filter leaves out) are appended.
    f.event(QStringLiteral("n1"), t0.addSecs(700), device, 1, 2, ring);
    f.event(QStringLiteral("other"), t0.addSecs(701), device, 4, 3, ring);
    f.event(QStringLiteral("n2"), t0.addSecs(702), device, 1, 1, ring);
    QVERIFY(model.update());
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 600);
    QCOMPARE(inserted.first().at(2).toInt(), 601);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(modelTexts(model).mid(598), (QStringList{"r598", "r599", "n1", "n2"}));
    QVERIFY(model.update()); // nothing new
    QCOMPARE(inserted.count(), 1);

    // A row dated before the last one shown changes the order inside the view: it is rebuilt.
    f.event(QStringLiteral("late"), t0.addSecs(300).addMSecs(500), device, 1, 1, ring);
    QVERIFY(model.update());
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 603);
    QCOMPARE(model.rowAt(301).event, QStringLiteral("late"));
    QCOMPARE(modelTexts(model), f.kept(filter));

    // Rows removed (a cleaning): rebuilt as well.
    f.exec(QStringLiteral("delete from statistics where kod > ?"), {model.rowAt(0).kod + 9});
    QVERIFY(model.update());
    QCOMPARE(model.rowCount(), 10);
}

void JournalModelTest::refusedFilterKeepsTheView()
{
    JournalFixture f(QStringLiteral("refused"));
    f.event(QStringLiteral("one"), QDateTime::currentDateTime());
    JournalModel model(f.db());
    JournalFilter filter = JournalFilter::initial(f.db(), 0, QDate::currentDate());
    QVERIFY(model.setFilter(filter));
    QCOMPARE(model.rowCount(), 1);
    // The database refuses the statements (here: a name look-up table is missing): the view stays as it was.
    f.exec(QStringLiteral("alter table statistics rename to statistics_away"));
    JournalFilter other = filter;
    other.userOn = true;
    other.user = 99;
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QVERIFY(!model.setFilter(other));
    QVERIFY(!model.lastError().isEmpty());
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.filter().userOn);
    QVERIFY(!model.update());
    f.exec(QStringLiteral("alter table statistics_away rename to statistics"));
    QVERIFY(model.setFilter(other));
    QCOMPARE(model.rowCount(), 0);
}

QTEST_GUILESS_MAIN(JournalModelTest)
#include "tst_journal_model.moc"
