/*
 * Builds the modal "Фильтр" dialog and edits a copy of a JournalFilter through it. edit() copies
 * the filter in, loads the users, fills the widgets with fill() and runs the dialog, copying the
 * result back only when it is accepted. Ticks in the lists go straight into the copy through its
 * setters, and the lists are then refilled from the copy so that derived check states show.
 * m_filling is raised around every programmatic fill so the itemChanged handlers ignore the
 * widgets' own signals. settle() reads the box switches, the user and the dates back, and refuses
 * a reversed period.
 */
#include "journal/gui/TfmFilter.h"

#include "shell/MessageService.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace rc::journal {

namespace {

// Item data role for a point's kod, set only on point rows of the tree; ring rows carry none,
// which is how onPointChanged tells the two apart.
constexpr int KodRole = Qt::UserRole + 1;

// A date edit with a calendar popup and day.month.year display, named so it can be found by object
// name.
QDateEdit* dateEdit(const QString& name, QWidget* parent)
{
    auto* edit = new QDateEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    return edit;
}

// The "Все" / "Откл" row: the buttons call tick with true or false and are named name + "All" /
// "Off". Auto-default is off so Enter in the dialog reaches "Установить" rather than these
// buttons. tick is captured by copy, so the lambdas keep working after the caller's std::function
// is gone.
QHBoxLayout* allOffRow(QWidget* parent, const QString& name, const std::function<void(bool)>& tick)
{
    auto* row = new QHBoxLayout;
    auto* all = new QPushButton(QStringLiteral("Все"), parent);
    auto* off = new QPushButton(QStringLiteral("Откл"), parent);
    all->setObjectName(name + QStringLiteral("All"));
    off->setObjectName(name + QStringLiteral("Off"));
    all->setAutoDefault(false);
    off->setAutoDefault(false);
    QObject::connect(all, &QPushButton::clicked, parent, [tick] { tick(true); });
    QObject::connect(off, &QPushButton::clicked, parent, [tick] { tick(false); });
    row->addWidget(all);
    row->addWidget(off);
    row->addStretch();
    return row;
}

} // namespace

TfmFilter::TfmFilter(rc::shell::MessageService& messages, QWidget* parent)
    : QDialog(parent)
    , m_messages(messages)
    , m_userBox(new QGroupBox(QStringLiteral("Пользователь"), this))
    , m_periodBox(new QGroupBox(QStringLiteral("Дата"), this))
    , m_pointsBox(new QGroupBox(QStringLiteral("Пункт связи"), this))
    , m_categoriesBox(new QGroupBox(QStringLiteral("Категория"), this))
    , m_users(new QComboBox(m_userBox))
    , m_from(dateEdit(QStringLiteral("DateFrom"), m_periodBox))
    , m_to(dateEdit(QStringLiteral("DateTo"), m_periodBox))
    , m_points(new QTreeWidget(m_pointsBox))
    , m_categories(new QListWidget(m_categoriesBox))
    , m_options(new QListWidget(m_categoriesBox))
    , m_set(new QPushButton(QStringLiteral("Установить"), this))
    , m_clear(new QPushButton(QStringLiteral("Очистить все"), this))
{
    setObjectName(QStringLiteral("fmFilter"));
    setWindowTitle(QStringLiteral("Фильтр"));
    setModal(true);
    // A box's checked state is its area's on switch, read back in settle().
    for (QGroupBox* box : {m_userBox, m_periodBox, m_pointsBox, m_categoriesBox})
        box->setCheckable(true);
    m_userBox->setObjectName(QStringLiteral("CheckUser"));
    m_periodBox->setObjectName(QStringLiteral("CheckDate"));
    m_pointsBox->setObjectName(QStringLiteral("CheckPoints"));
    m_categoriesBox->setObjectName(QStringLiteral("CheckCategories"));
    m_users->setObjectName(QStringLiteral("ComboUser"));
    m_users->setMinimumWidth(220);

    auto* userLayout = new QHBoxLayout(m_userBox);
    userLayout->addWidget(m_users);
    userLayout->addStretch();

    auto* periodLayout = new QHBoxLayout(m_periodBox);
    periodLayout->addWidget(new QLabel(QStringLiteral("c"), m_periodBox));
    periodLayout->addWidget(m_from);
    periodLayout->addWidget(new QLabel(QStringLiteral("по"), m_periodBox));
    periodLayout->addWidget(m_to);
    periodLayout->addStretch();
    // Finishing an edit in either date checks for a reversed period; warnIfReversed shows the
    // warning at most once for the same pair of dates.
    connect(m_from, &QDateEdit::editingFinished, this, &TfmFilter::warnIfReversed);
    connect(m_to, &QDateEdit::editingFinished, this, &TfmFilter::warnIfReversed);

    m_points->setObjectName(QStringLiteral("TreePoints"));
    m_points->setHeaderHidden(true);
    m_points->setMinimumHeight(150);
    auto* pointsLayout = new QVBoxLayout(m_pointsBox);
    pointsLayout->addWidget(m_points);
    pointsLayout->addLayout(
        allOffRow(m_pointsBox, QStringLiteral("Points"), [this](bool on) { tickAllPoints(on); }));
    // Each check change in the tree is written into the copy by onPointChanged.
    connect(m_points, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item) { onPointChanged(item); });

    m_categories->setObjectName(QStringLiteral("ListCategories"));
    m_options->setObjectName(QStringLiteral("ListOptions"));
    auto* categoriesLayout = new QGridLayout(m_categoriesBox);
    categoriesLayout->addWidget(m_categories, 0, 0);
    categoriesLayout->addLayout(
        allOffRow(m_categoriesBox, QStringLiteral("Categories"), [this](bool on) { tickAllCategories(on); }),
        1, 0);
    auto* optionsColumn = new QVBoxLayout;
    optionsColumn->addWidget(new QLabel(QStringLiteral("Опции"), m_categoriesBox));
    optionsColumn->addWidget(m_options);
    categoriesLayout->addLayout(optionsColumn, 0, 1);
    categoriesLayout->addLayout(
        allOffRow(m_categoriesBox, QStringLiteral("Options"), [this](bool on) { tickAllOptions(on); }), 1, 1);
    categoriesLayout->setColumnStretch(0, 3);
    categoriesLayout->setColumnStretch(1, 2);
    connect(m_categories, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { onCategoryChanged(item); });
    // Moving to another category refills the options list with that category's options.
    connect(m_categories, &QListWidget::currentRowChanged, this, [this] { fillOptions(); });
    connect(m_options, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { onOptionChanged(item); });

    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_set->setObjectName(QStringLiteral("BtSet"));
    m_clear->setObjectName(QStringLiteral("BtClear"));
    cancel->setObjectName(QStringLiteral("BtCancel"));
    m_set->setDefault(true);
    m_clear->setAutoDefault(false);
    cancel->setAutoDefault(false);
    // "Установить" accepts only when settle() succeeds, so a reversed period leaves the dialog
    // open.
    connect(m_set, &QPushButton::clicked, this, [this] {
        if (settle())
            accept();
    });
    connect(m_clear, &QPushButton::clicked, this, &TfmFilter::clearAll);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_set);
    buttons->addWidget(m_clear);
    buttons->addWidget(cancel);

    auto* top = new QHBoxLayout;
    top->addWidget(m_userBox, 1);
    top->addWidget(m_periodBox, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_pointsBox, 2);
    layout->addWidget(m_categoriesBox, 3);
    layout->addLayout(buttons);
    resize(720, 600);
}

// The users are added with their code as item data, so fill() can find the filter's user with
// findData. m_warnedFor is reset so a reversed period warns again in a new session. On rejection
// `filter` is left untouched.
bool TfmFilter::edit(JournalFilter& filter, const QList<JournalUser>& users)
{
    m_filter = filter;
    m_users->clear();
    for (const JournalUser& user : users)
        m_users->addItem(user.name, user.code);
    fill();
    m_warnedFor = {};
    m_set->setFocus();
    if (exec() != QDialog::Accepted)
        return false;
    filter = m_filter;
    return true;
}

void TfmFilter::fill()
{
    m_filling = true;
    m_userBox->setChecked(m_filter.userOn);
    m_periodBox->setChecked(m_filter.periodOn);
    m_pointsBox->setChecked(m_filter.pointsOn);
    m_categoriesBox->setChecked(m_filter.categoriesOn);
    // A user absent from the list (findData gives -1) shows the first entry; if the user box is
    // on, settle() then takes that entry's code.
    m_users->setCurrentIndex(std::max(0, m_users->findData(m_filter.user)));
    m_from->setDate(m_filter.from);
    m_to->setDate(m_filter.to);
    m_filling = false;
    // Both list fills raise and lower m_filling themselves.
    fillPoints();
    fillCategories();
}

// Points are grouped under ring rows: a new ring row starts whenever a point's ring differs from
// the previous point's, so only adjacent points share a row. Example: rings 1, 1, 2, 1 give three
// ring rows, the last one a second row for ring 1. An empty ring name shows as "-", and ring rows
// are enabled only, not checkable.
void TfmFilter::fillPoints()
{
    m_filling = true;
    m_points->clear();
    QTreeWidgetItem* ring = nullptr;
    int ringCode = -1;
    for (const FilterPoint& p : std::as_const(m_filter.points)) {
        // The !ring test makes the first point always open a ring row, even if its ring code
        // equals the starting -1.
        if (!ring || p.ring != ringCode) {
            ring = new QTreeWidgetItem(m_points, {p.ringName.isEmpty() ? QStringLiteral("-") : p.ringName});
            ring->setFlags(Qt::ItemIsEnabled);
            ringCode = p.ring;
        }
        auto* item = new QTreeWidgetItem(ring, {p.name});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setData(0, KodRole, p.kod);
        item->setCheckState(0, p.checked ? Qt::Checked : Qt::Unchecked);
    }
    m_points->expandAll();
    m_filling = false;
}

void TfmFilter::fillCategories()
{
    m_filling = true;
    // The current row is kept across the refill; no current row (-1) becomes 0.
    const int current = std::max(0, m_categories->currentRow());
    m_categories->clear();
    for (const FilterCategory& c : std::as_const(m_filter.categories)) {
        auto* item = new QListWidgetItem(c.name, m_categories);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // A category's checked value is a check state used directly, so a row can show as partly
        // ticked, unlike points and options, which are bools.
        item->setCheckState(c.checked);
    }
    // Clamped to the last row: with row 5 current and 3 categories, row 2 becomes current. With no
    // categories count() - 1 is -1, leaving no current row.
    m_categories->setCurrentRow(std::min(current, m_categories->count() - 1));
    m_filling = false;
    // Called after m_filling is lowered because fillOptions raises it itself.
    fillOptions();
}

void TfmFilter::fillOptions()
{
    m_filling = true;
    m_options->clear();
    const int c = m_categories->currentRow();
    // Only the current category's options are listed; with no current row, or one beyond the
    // copy's categories, the list stays empty.
    if (c >= 0 && c < m_filter.categories.size()) {
        for (const FilterOption& o : std::as_const(m_filter.categories[c].options)) {
            auto* item = new QListWidgetItem(o.name, m_options);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            item->setCheckState(o.checked ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_filling = false;
}

void TfmFilter::onPointChanged(QTreeWidgetItem* item)
{
    // Ignores programmatic fills and ring rows, which carry no kod.
    if (m_filling || !item->data(0, KodRole).isValid())
        return;
    m_filter.setPointChecked(item->data(0, KodRole).toInt(), item->checkState(0) == Qt::Checked);
}

void TfmFilter::onCategoryChanged(QListWidgetItem* item)
{
    if (m_filling)
        return;
    // A click ticks or unticks the category row only (a third-state row becomes ticked).
    const int c = m_categories->row(item);
    // A partly ticked row counts as ticked. The row then shows the state the filter now holds for
    // the category, set under m_filling so the change does not re-enter this handler.
    m_filter.setCategoryChecked(c, item->checkState() != Qt::Unchecked);
    m_filling = true;
    item->setCheckState(m_filter.categories[c].checked);
    m_filling = false;
}

void TfmFilter::onOptionChanged(QListWidgetItem* item)
{
    if (m_filling)
        return;
    // Options belong to the current category; with none current there is nothing to write.
    const int c = m_categories->currentRow();
    if (c < 0)
        return;
    m_filter.setOptionChecked(c, m_options->row(item), item->checkState() == Qt::Checked);
    m_filling = true;
    // The category row follows the state the filter derived after the option changed, refreshed
    // under m_filling.
    if (QListWidgetItem* category = m_categories->item(c))
        category->setCheckState(m_filter.categories[c].checked);
    m_filling = false;
}

void TfmFilter::tickAllPoints(bool checked)
{
    // The copy is changed first and the tree rebuilt from it, so every point row shows the new
    // state.
    m_filter.setAllPoints(checked);
    fillPoints();
}

void TfmFilter::tickAllCategories(bool checked)
{
    m_filter.setAllCategories(checked);
    fillCategories();
}

void TfmFilter::tickAllOptions(bool checked)
{
    // The categories are refilled too, not just the options, because the category row's state
    // follows its options; fillCategories refills the options as well.
    m_filter.setAllOptions(m_categories->currentRow(), checked);
    fillCategories();
}

void TfmFilter::warnIfReversed()
{
    // Warns only when "c" is after "по" and this pair has not been warned already. Example: after
    // a reversed pair warns once from "c", finishing "по" without a change warns no more.
    const QPair<QDate, QDate> dates{m_from->date(), m_to->date()};
    if (dates.first <= dates.second || dates == m_warnedFor)
        return;
    m_warnedFor = dates;
    m_messages.warning(reversedPeriodText(), QStringLiteral("Внимание"));
}

bool TfmFilter::settle()
{
    m_filter.userOn = m_userBox->isChecked();
    m_filter.periodOn = m_periodBox->isChecked();
    m_filter.pointsOn = m_pointsBox->isChecked();
    m_filter.categoriesOn = m_categoriesBox->isChecked();
    // The user code comes from the current entry; with no entry (index -1) the user switch is
    // turned off.
    if (m_users->currentIndex() >= 0)
        m_filter.user = m_users->currentData().toInt();
    else if (m_filter.userOn)
        m_filter.userOn = false; // nobody to choose: the journal names no user
    m_filter.from = m_from->date();
    m_filter.to = m_to->date();
    // The period only matters when its box is on.
    if (m_filter.periodOn && m_filter.from > m_filter.to) {
        // A reversed period keeps nothing: the operator is told and the dialog stays.
        m_warnedFor = {};
        warnIfReversed();
        return false;
    }
    // The copy's own settle() runs last, after every widget value is in.
    m_filter.settle();
    return true;
}

void TfmFilter::clearAll()
{
    // Clears the copy and refills every widget, switches and dates included; nothing leaves the
    // dialog until "Установить".
    m_filter.clearAll();
    fill();
}

} // namespace rc::journal
