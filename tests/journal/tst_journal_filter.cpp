// The journal filter: which rows each setting of its switches, ticks and dates keeps on a real journal, the
// condition's bound values, the ticking rules of the dialog and the report's descriptions.
#include "JournalFixture.h"
#include "journal/JournalFilter.h"

#include <QtTest>
#include <functional>

using rc::journal::JournalFilter;

namespace {

// Every event date in this file is an offset from this day, as built by at().
const QDate day0(2024, 3, 10);

QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(day0.addDays(day), QTime(hour, minute));
}

// Indexes into the filter's categories by category code.
int categoryIndex(const JournalFilter& f, int kod)
{
    for (qsizetype i = 0; i < f.categories.size(); ++i)
        if (f.categories[i].kod == kod)
            return int(i);
    return -1;
}

// Gives the position of an option, by its code, inside the category found by its code.
int optionIndex(const JournalFilter& f, int category, int option)
{
    const auto& options = f.categories[categoryIndex(f, category)].options;
    for (qsizetype i = 0; i < options.size(); ++i)
        if (options[i].kod == option)
            return int(i);
    return -1;
}

// The ids handed out in initTestCase, passed to each case so it can name devices and the user.
struct Ids
{
    int ring = 0;
    int dev1 = 0;
    int dev2 = 0;
    int dev3 = 0;
    int user = 0;
};

// One filter setting: how it changes an initial filter and the event texts it must keep.
struct Case
{
    const char* name;
    std::function<void(JournalFilter&, const Ids&)> set;
    // Listed in date order: a, b on day 0; c, d on day 1; g at 08:00 and e at 23:59 on day 2; f at
    // 00:01 and h at 05:00 on day 3.
    QStringList kept;
};

const QList<Case>& cases()
{
    // The list is built once, on the first call, so the indexes that keeps_data gives the rows are
    // the same ones keeps looks up.
    static const QList<Case> all = {
        {"no switch keeps everything",
         [](JournalFilter&, const Ids&) {},
         {"a", "b", "c", "d", "g", "e", "f", "h"}},
        {"period: the end day included",
         [](JournalFilter& f, const Ids&) {
             // Days 1 to 2 keep e at 23:59 on day 2 and leave out f at 00:01 on day 3.
             f.periodOn = true;
             f.from = day0.addDays(1);
             f.to = day0.addDays(2);
         },
         {"c", "d", "g", "e"}},
        {"period of one day",
         [](JournalFilter& f, const Ids&) {
             f.periodOn = true;
             // Day 3 alone holds only f and h.
             f.from = f.to = day0.addDays(3);
         },
         {"f", "h"}},
        {"user",
         [](JournalFilter& f, const Ids& ids) {
             // Only f was written with a user.
             f.userOn = true;
             f.user = ids.user;
         },
         {"f"}},
        {"half-set",
         [](JournalFilter& f, const Ids& ids) {
             f.pointsOn = true;
             // Only a, c and g belong to dev1.
             f.setPointChecked(ids.dev1, true);
         },
         {"a", "c", "g"}},
        {"every category and option ticked: no category clause, link events kept",
         [](JournalFilter& f, const Ids&) {
             f.categoriesOn = true;
             // With everything ticked no category clause is built, so g with category -1 stays as
             // well.
             f.setAllCategories(true);
         },
         {"a", "b", "c", "d", "g", "e", "f", "h"}},
        {"category 4 in the third state with options 3 and 5",
         [](JournalFilter& f, const Ids&) {
             f.categoriesOn = true;
             // Category 4 holds c (option 3), d (option 5) and e (option 4); only the ticked
             // options 3 and 5 count.
             f.setOptionChecked(categoryIndex(f, 4), optionIndex(f, 4, 3), true);
             f.setOptionChecked(categoryIndex(f, 4), optionIndex(f, 4, 5), true);
         },
         {"c", "d"}},
        {"a ticked category without ticked options keeps all its events",
         [](JournalFilter& f, const Ids&) {
             f.categoriesOn = true;
             // Category 1 ticked alone, with no option ticked, keeps both of its options 1 and 2
             // (a and b).
             f.setCategoryChecked(categoryIndex(f, 1), true);
         },
         {"a", "b"}},
        {"a category unticked while all its options stay ticked is left out",
         [](JournalFilter& f, const Ids&) {
             f.categoriesOn = true;
             f.setAllCategories(true);
             // Dropping category 4 loses c, d and e. Since a category clause now exists, g
             // (category -1) goes too, while f (15) and h (3) stay.
             f.setCategoryChecked(categoryIndex(f, 4), false);
         },
         {"a", "b", "f", "h"}},
        {"period and half-set together",
         [](JournalFilter& f, const Ids& ids) {
             f.periodOn = true;
             f.from = day0;
             f.to = day0.addDays(1);
             f.pointsOn = true;
             // dev2 owns b, d and h, but h falls on day 3, outside days 0 and 1.
             f.setPointChecked(ids.dev2, true);
         },
         {"b", "d"}},
        {"switches on without ticks add nothing",
         [](JournalFilter& f, const Ids&) {
             f.pointsOn = true;
             // Both switches are on, but with nothing ticked they add no clause.
             f.categoriesOn = true;
         },
         {"a", "b", "c", "d", "g", "e", "f", "h"}},
    };
    return all;
}

} // namespace

class JournalFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void keeps_data();
    void keeps();
    void boundValuesAndLists();
    void manyHalfSets();
    void ticking();
    void dialogLists();
    void descriptions();

private:
    std::unique_ptr<JournalFixture> m_f;
    Ids m_ids;
};

void JournalFilterTest::initTestCase()
{
    m_f = std::make_unique<JournalFixture>();
    JournalFixture& f = *m_f;
    m_ids.ring = f.addRing(QStringLiteral("Кольцо"));
    m_ids.dev1 = f.addDevice(m_ids.ring, QStringLiteral("Узел 1"), QStringLiteral("100001"));
    m_ids.dev2 = f.addDevice(m_ids.ring, QStringLiteral("Узел 2"), QStringLiteral("100002"));
    m_ids.dev3 = f.addDevice(m_ids.ring, QStringLiteral("Узел 3"), QStringLiteral("100003"), false);
    m_ids.user = f.addUser(QStringLiteral("Иванов"));
    const int r = m_ids.ring;
    // Arguments after the time are the device, category, option and ring, and for f also the user.
    f.event("a", at(0, 10), m_ids.dev1, 1, 1, r);
    f.event("b", at(0, 11), m_ids.dev2, 1, 2, r);
    f.event("c", at(1, 9), m_ids.dev1, 4, 3, r);
    f.event("d", at(1, 12), m_ids.dev2, 4, 5, r);
    f.event("e", at(2, 23, 59), m_ids.dev3, 4, 4, r);
    f.event("f", at(3, 0, 1), m_ids.dev3, 15, 66, r, m_ids.user);
    f.event("g", at(2, 8), m_ids.dev1, -1, 0, r);
    f.event("h", at(3, 5), m_ids.dev2, 3, 114, r);
}

void JournalFilterTest::keeps_data()
{
    QTest::addColumn<int>("index");
    // Each row carries only an index into cases(), named after the case.
    for (qsizetype i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << int(i);
}

void JournalFilterTest::keeps()
{
    QFETCH(int, index);
    const Case& c = cases()[index];
    // The initial filter has every switch off; the case then turns on what it tests.
    JournalFilter f = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    c.set(f, m_ids);
    // Every way the condition lets the database choose an index keeps the same rows.
    for (auto plan : {JournalFilter::Plan::Indexed, JournalFilter::Plan::Ordered, JournalFilter::Plan::Keyed})
        QCOMPARE(m_f->kept(f, plan), c.kept);
}

void JournalFilterTest::boundValuesAndLists()
{
    JournalFilter f = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    // With every switch off no clause is built and the button reads "Нет фильтра".
    QVERIFY(f.where().isEmpty());
    QCOMPARE(f.buttonCaption(), QStringLiteral("Нет фильтра"));

    // The Part's third-state example, as a bound list; the day numbers of the period are bound too.
    f.categoriesOn = true;
    f.setOptionChecked(categoryIndex(f, 4), optionIndex(f, 4, 3), true);
    f.setOptionChecked(categoryIndex(f, 4), optionIndex(f, 4, 5), true);
    f.periodOn = true;
    f.from = QDate(2024, 1, 1);
    f.to = QDate(2024, 1, 2);
    f.userOn = true;
    f.user = 7;
    const rc::journal::SqlClause w = f.where(JournalFilter::Plan::Indexed, {});
    // The clauses come in the order user, period, categories, all with ? markers; no literal is
    // quoted into the text.
    QVERIFY2(w.sql.startsWith(QStringLiteral("(polz=?) and (eventdatefloat>=? and eventdatefloat<=?")),
             qPrintable(w.sql));
    QVERIFY2(w.sql.endsWith(QStringLiteral(" and ((command=? and ntract in (?,?)))")), qPrintable(w.sql));
    QVERIFY(!w.sql.contains(QStringLiteral("'")));
    QCOMPARE(w.values.first().toInt(), 7);
    // The period is bound as day numbers from DbTime::dayNumber, not as date strings.
    QCOMPARE(w.values.at(1).toInt(), rc::db::DbTime::dayNumber(QDate(2024, 1, 1)));
    QCOMPARE(w.values.at(2).toInt(), rc::db::DbTime::dayNumber(QDate(2024, 1, 2)));
    // The category clause binds its code first, then the ticked option codes.
    QCOMPARE(w.values.mid(w.values.size() - 3), (QVariantList{4, 3, 5}));
    QCOMPARE(f.buttonCaption(), QStringLiteral("Есть фильтр"));
}

void JournalFilterTest::manyHalfSets()
{
    // 1,500 ticked half-sets: an OR chain of that length is too deep for SQLite; a bound list is not.
    JournalFilter f = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    // The 1,500 extra half-sets, codes 100000 to 101499, are all ticked; with dev2 that makes
    // 1,501 values in a single list.
    for (int i = 0; i < 1500; ++i)
        f.points << rc::journal::FilterPoint{100000 + i, QStringLiteral("x"), 0, {}, true};
    f.pointsOn = true;
    f.setPointChecked(m_ids.dev2, true);
    QCOMPARE(f.where().values.size(), 1501);
    // The made-up codes match no event, so only dev2's b, d and h are kept.
    QCOMPARE(m_f->kept(f), (QStringList{"b", "d", "h"}));
}

void JournalFilterTest::ticking()
{
    // The user and the start of the period come from the arguments, while every switch starts off.
    JournalFilter f = JournalFilter::initial(m_f->db(), 3, QDate(2024, 5, 6));
    QCOMPARE(f.categories.size(), 15);
    QCOMPARE(f.user, 3);
    QCOMPARE(f.from, QDate(2024, 5, 6));
    QVERIFY(!f.userOn && !f.periodOn && !f.pointsOn && !f.categoriesOn);
    const int c4 = categoryIndex(f, 4);
    QCOMPARE(f.categories[c4].options.size(), 63);
    // Category 4 has 63 options and category 11 has none.
    QCOMPARE(f.categories[categoryIndex(f, 11)].options.size(), 0);

    // An option: the category follows (third state, ticked, unticked).
    f.setOptionChecked(c4, 0, true);
    // A single ticked option puts its category in the third state.
    QCOMPARE(f.categories[c4].checked, Qt::PartiallyChecked);
    for (int o = 0; o < 63; ++o)
        f.setOptionChecked(c4, o, true);
    QCOMPARE(f.categories[c4].checked, Qt::Checked);
    for (int o = 0; o < 63; ++o)
        f.setOptionChecked(c4, o, false);
    QCOMPARE(f.categories[c4].checked, Qt::Unchecked);
    // A click on the category changes the row only.
    f.setCategoryChecked(c4, true);
    QCOMPARE(f.categories[c4].checked, Qt::Checked);
    QVERIFY(!f.categories[c4].options[0].checked);
    // "Все" under "Опции": the options and the category; "Откл" under "Категория": everything.
    f.setAllOptions(categoryIndex(f, 1), true);
    QCOMPARE(f.categories[categoryIndex(f, 1)].checked, Qt::Checked);
    QVERIFY(f.categories[categoryIndex(f, 1)].options[1].checked);
    f.setAllCategories(false);
    QVERIFY(!f.anyCategorySelected());
    QVERIFY(!f.categories[categoryIndex(f, 1)].options[0].checked);

    // "Установить" turns switches without ticks off; "Очистить все" unticks everything.
    f.pointsOn = f.categoriesOn = f.userOn = true;
    // settle() turns off pointsOn and categoriesOn because nothing under them is ticked; userOn
    // depends on no ticks and stays on.
    f.settle();
    QVERIFY(!f.pointsOn && !f.categoriesOn && f.userOn);
    f.setAllPoints(true);
    f.setAllCategories(true);
    // clearAll() also turns userOn off.
    f.clearAll();
    QVERIFY(!f.userOn && !f.anyPointChecked() && !f.anyCategorySelected());
}

void JournalFilterTest::dialogLists()
{
    JournalFilter f = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    // At start every half-set is offered, the deleted one too.
    QCOMPARE(f.points.size(), 3);
    // The dialog offers the half-sets the journal names and the live ones; ticks survive by code.
    const int fresh = m_f->addDevice(m_ids.ring, QStringLiteral("Узел 4"), QStringLiteral("100004"));
    const int gone = m_f->addDevice(m_ids.ring, QStringLiteral("Узел 5"), QStringLiteral("100005"), false);
    f.setPointChecked(m_ids.dev3, true);
    // After reload, Узел 4 is offered as a live half-set and Узел 5 is not; Узел 3 is still
    // offered because journal events name it, and its tick is kept by code.
    f.reloadPoints(m_f->db());
    QStringList offered;
    for (const auto& p : f.points)
        offered << QStringLiteral("%1:%2:%3").arg(p.name, p.ringName).arg(p.checked);
    QCOMPARE(offered,
             (QStringList{"Узел 1:Кольцо:0", "Узел 2:Кольцо:0", "Узел 3:Кольцо:1", "Узел 4:Кольцо:0"}));
    QVERIFY(f.checkedPoints() == QList<int>{m_ids.dev3});
    Q_UNUSED(fresh);
    Q_UNUSED(gone);
    const QList<rc::journal::JournalUser> users = JournalFilter::journalUsers(m_f->db());
    QCOMPARE(users.size(), 1);
    QCOMPARE(users.first().name, QStringLiteral("Иванов"));
    // Removes the two added devices so the slots after this one see the original three half-sets
    // again.
    m_f->exec(QStringLiteral("delete from devices where id in (?, ?)"), {fresh, gone});
}

void JournalFilterTest::descriptions()
{
    JournalFilter f = JournalFilter::initial(m_f->db(), 0, QDate::currentDate());
    // With every switch off, each description is a single "all" row.
    QCOMPARE(f.pointDescription(),
             (QList<rc::journal::PointDescription>{{"весь интервал", "все кольца", "все устройства"}}));
    QCOMPARE(f.categoryDescription(),
             (QList<rc::journal::CategoryDescription>{{"все категории", "все опции"}}));

    f.periodOn = true;
    f.from = QDate(2024, 1, 2);
    f.to = QDate(2024, 1, 3);
    f.pointsOn = true;
    f.setPointChecked(m_ids.dev1, true);
    f.setPointChecked(m_ids.dev2, true);
    f.categoriesOn = true;
    const int c1 = categoryIndex(f, 1);
    f.setAllOptions(c1, true);
    // Category 11 has no options, so its description has an empty option text.
    f.setCategoryChecked(categoryIndex(f, 11), true);
    // Both lists run from the last row to the first.
    QCOMPARE(f.pointDescription(),
             (QList<rc::journal::PointDescription>{{"c 02.01.2024 по 03.01.2024", "Кольцо", "Узел 2"},
                                                   {"c 02.01.2024 по 03.01.2024", "Кольцо", "Узел 1"}}));
    // Category 11 comes first because the list is reversed; category 1 follows with its two
    // options.
    QCOMPARE(f.categoryDescription(),
             (QList<rc::journal::CategoryDescription>{{"Переключение источника синхронизации", ""},
                                                      {"Ошибки по оптике", "Восток"},
                                                      {"Ошибки по оптике", "Запад"}}));
}

QTEST_GUILESS_MAIN(JournalFilterTest)
#include "tst_journal_filter.moc"
