/*
 * Builds the small modal dialogs of the device properties window on a centred panel: identifier
 * entry, write confirmation and the two stream pickers. Each dialog instance is reused. Its ask()
 * loads the starting state, runs exec() and returns a value only when the dialog was accepted
 * while its OK button was enabled; otherwise callers get std::nullopt. The stream picker keeps its
 * state only in its two tree lists. Every move rebuilds both lists from their stream numbers, and
 * update() then recomputes the caption and which buttons are enabled.
 */
#include "config/PortDialogs.h"

#include "config/model/PlateKinds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace rc::config {

namespace {

// Builds the right-aligned "ОК"/"Отмена" row that every dialog here uses. The buttons are parented
// to the panel but wired to the dialog's accept and reject. When okOut is given, the OK button is
// handed back so the caller can enable or disable it.
QHBoxLayout* okCancelRow(QDialog* dialog, QWidget* parent, QPushButton** okOut)
{
    auto* row = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("ОК"), parent);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), parent);
    ok->setObjectName(QStringLiteral("BtOk"));
    cancel->setObjectName(QStringLiteral("BtCancel"));
    // OK is the default button, so Enter in a field accepts the dialog.
    ok->setDefault(true);
    ok->setAutoDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    if (okOut)
        *okOut = ok;
    return row;
}

} // namespace

// --- TfmMarker -------------------------------------------------------------------------------------------

TfmMarker::TfmMarker(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_textChoice(new QRadioButton(QStringLiteral("Строка"), panel()))
    , m_numberChoice(new QRadioButton(QStringLiteral("Число"), panel()))
    , m_text(new QLineEdit(panel()))
    , m_number(new QSpinBox(panel()))
{
    setObjectName(QStringLiteral("fmMarker"));
    m_text->setObjectName(QStringLiteral("EdString"));
    m_number->setObjectName(QStringLiteral("EdNumber"));
    m_text->setMaxLength(Marker::MaxTextLength);
    m_number->setRange(0, Marker::MaxNumber);
    // Limits typing in the spin box's own editor to three characters, on top of the 0..MaxNumber
    // range.
    m_number->findChild<QLineEdit*>()->setMaxLength(3);
    // The button group makes the two choices exclusive.
    auto* group = new QButtonGroup(this);
    group->addButton(m_textChoice);
    group->addButton(m_numberChoice);
    auto* grid = new QGridLayout;
    grid->addWidget(m_textChoice, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addWidget(m_numberChoice, 1, 0);
    grid->addWidget(m_number, 1, 1);
    auto* layout = new QVBoxLayout(panel());
    layout->addLayout(grid);
    layout->addLayout(okCancelRow(this, panel(), nullptr));
    // Only the text choice is watched: with two exclusive buttons, every switch toggles it.
    connect(m_textChoice, &QRadioButton::toggled, this, &TfmMarker::updateFields);
    // Text is the initial choice. The explicit updateFields call sets the enabled state even when
    // no toggle signal fires.
    m_textChoice->setChecked(true);
    updateFields();
}

// Enables only the editor of the chosen form and focuses it, so typing goes straight to the active
// field.
void TfmMarker::updateFields()
{
    m_text->setEnabled(m_textChoice->isChecked());
    m_number->setEnabled(m_numberChoice->isChecked());
    (m_textChoice->isChecked() ? static_cast<QWidget*>(m_text) : m_number)->setFocus();
}

void TfmMarker::setMarker(const Marker& marker)
{
    // The editor not in use is reset, so switching forms later shows no stale value.
    if (marker.isText) {
        m_textChoice->setChecked(true);
        m_text->setText(marker.value);
        m_number->setValue(0);
    } else {
        m_numberChoice->setChecked(true);
        m_text->clear();
        // A numeric marker is parsed from its text and clamped to 0..MaxNumber. Text that is not a
        // number becomes 0 through toInt.
        m_number->setValue(qBound(0, marker.value.toInt(), Marker::MaxNumber));
    }
    updateFields();
}

// Reads from whichever form is chosen. A number is returned as its decimal text with isText false.
Marker TfmMarker::marker() const
{
    if (m_textChoice->isChecked())
        return {m_text->text(), true};
    return {QString::number(m_number->value()), false};
}

// Resets the fields from current on every call, because the same dialog instance is reused between
// asks.
std::optional<Marker> TfmMarker::ask(const QString& caption, const Marker& current)
{
    setWindowTitle(caption);
    setMarker(current);
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return marker();
}

// --- TfmInformationNastr ---------------------------------------------------------------------------------

TfmInformationNastr::TfmInformationNastr(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_settings(new QCheckBox(QStringLiteral("Настройки"), panel()))
    , m_switching(new QCheckBox(QStringLiteral("Коммутатор"), panel()))
{
    setObjectName(QStringLiteral("fmInformationNastr"));
    setWindowTitle(QStringLiteral("Внимание"));
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(new QLabel(QStringLiteral("Записать настройки в оборудование?"), panel()));
    layout->addWidget(m_settings);
    layout->addWidget(m_switching);
    layout->addLayout(okCancelRow(this, panel(), &m_ok));
    // OK stays enabled only while at least one box is ticked. Both toggles feed the same check.
    const auto update = [this] { m_ok->setEnabled(m_settings->isChecked() || m_switching->isChecked()); };
    connect(m_settings, &QCheckBox::toggled, this, update);
    connect(m_switching, &QCheckBox::toggled, this, update);
    reset();
}

// Restores the initial choice before each ask: settings ticked, switching not. OK is enabled
// explicitly, because setChecked on a box that is already in that state emits no toggle.
void TfmInformationNastr::reset()
{
    m_settings->setChecked(true);
    m_switching->setChecked(false);
    m_ok->setEnabled(true);
}

TfmInformationNastr::Choice TfmInformationNastr::choice() const
{
    return {m_settings->isChecked(), m_switching->isChecked()};
}

std::optional<TfmInformationNastr::Choice> TfmInformationNastr::ask()
{
    reset();
    // A result comes back only when the dialog was accepted and OK was enabled at that moment,
    // that is, with at least one box ticked.
    if (exec() != QDialog::Accepted || !m_ok->isEnabled())
        return std::nullopt;
    return choice();
}

// --- stream pickers --------------------------------------------------------------------------------------

StreamPicker::StreamPicker(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_free(new QTreeWidget(panel()))
    , m_chosen(new QTreeWidget(panel()))
    , m_right(new QPushButton(QStringLiteral("->"), panel()))
    , m_left(new QPushButton(QStringLiteral("<-"), panel()))
{
    m_free->setObjectName(QStringLiteral("ListFree"));
    m_chosen->setObjectName(QStringLiteral("ListPort"));
    m_right->setObjectName(QStringLiteral("BtRight"));
    m_left->setObjectName(QStringLiteral("BtLeft"));
    // Both lists get the same two columns, code and stream name. Qt sorting is off because fill()
    // sorts by stream number itself.
    for (QTreeWidget* list : {m_free, m_chosen}) {
        list->setColumnCount(2);
        list->setHeaderLabels({QStringLiteral("Код"), QStringLiteral("Поток")});
        list->setRootIsDecorated(false);
        list->setSortingEnabled(false);
        list->setMinimumSize(170, 260);
        list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    }
    // The arrow buttons must not become the auto-default, or Enter on a focused arrow would move a
    // stream instead of pressing OK.
    m_right->setAutoDefault(false);
    m_left->setAutoDefault(false);
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(m_right);
    middle->addWidget(m_left);
    middle->addStretch();
    auto* lists = new QHBoxLayout;
    auto* freeColumn = new QVBoxLayout;
    freeColumn->addWidget(new QLabel(QStringLiteral("Свободные потоки"), panel()));
    freeColumn->addWidget(m_free);
    auto* chosenColumn = new QVBoxLayout;
    chosenColumn->addWidget(new QLabel(QStringLiteral("Потоки порта"), panel()));
    chosenColumn->addWidget(m_chosen);
    lists->addLayout(freeColumn);
    lists->addLayout(middle);
    lists->addLayout(chosenColumn);
    auto* layout = new QVBoxLayout(panel());
    layout->addLayout(lists);
    layout->addLayout(okCancelRow(this, panel(), &m_ok));
    connect(m_right, &QPushButton::clicked, this, &StreamPicker::moveRight);
    connect(m_left, &QPushButton::clicked, this, &StreamPicker::moveLeft);
    // Double clicks go through moveRight and moveLeft, so they obey the same enabled checks as the
    // buttons.
    connect(m_free, &QTreeWidget::itemDoubleClicked, this, &StreamPicker::moveRight);
    connect(m_chosen, &QTreeWidget::itemDoubleClicked, this, &StreamPicker::moveLeft);
}

// Rebuilds a list from stream numbers, sorted ascending. Each row shows the number and the name
// PlateKinds gives it for m_slot, and keeps the number in UserRole for reading back. The first row
// becomes current, so a move has something to act on.
void StreamPicker::fill(QTreeWidget* list, const QList<int>& streams)
{
    list->clear();
    QList<int> sorted = streams;
    std::sort(sorted.begin(), sorted.end());
    for (int stream : std::as_const(sorted)) {
        auto* item =
            new QTreeWidgetItem(list, {QString::number(stream), PlateKinds::streamName(m_slot, stream)});
        item->setData(0, Qt::UserRole, stream);
    }
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
}

// m_slot must be set before fill, because fill names the streams by slot.
void StreamPicker::setup(const QString& portName, int slot, const QList<int>& free, const QList<int>& mine,
                         int required)
{
    m_portName = portName;
    m_slot = slot;
    m_required = required;
    fill(m_free, free);
    fill(m_chosen, mine);
    update();
}

// Reads the numbers back from UserRole in list order, which fill keeps sorted.
QList<int> StreamPicker::freeStreams() const
{
    QList<int> out;
    for (int i = 0; i < m_free->topLevelItemCount(); ++i)
        out << m_free->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return out;
}

QList<int> StreamPicker::chosenStreams() const
{
    QList<int> out;
    for (int i = 0; i < m_chosen->topLevelItemCount(); ++i)
        out << m_chosen->topLevelItem(i)->data(0, Qt::UserRole).toInt();
    return out;
}

// Moves the current stream by rebuilding both lists from number lists rather than moving the item,
// so both stay sorted. The source list keeps the same index selected, or its new last row.
// Example: moving index 2 out of a three-row list leaves index 1 current.
void StreamPicker::move(QTreeWidget* from, QTreeWidget* to)
{
    QTreeWidgetItem* item = from->currentItem();
    if (!item)
        return;
    const int index = from->indexOfTopLevelItem(item);
    const int stream = item->data(0, Qt::UserRole).toInt();
    // Both number lists are read before either list is refilled.
    QList<int> target = from == m_free ? chosenStreams() : freeStreams();
    QList<int> source = from == m_free ? freeStreams() : chosenStreams();
    source.removeOne(stream);
    target.append(stream);
    fill(from, source);
    fill(to, target);
    if (from->topLevelItemCount() > 0)
        from->setCurrentItem(from->topLevelItem(qMin(index, from->topLevelItemCount() - 1)));
    update();
}

void StreamPicker::moveRight()
{
    // Acts only while the button is enabled, so a double click follows the same rule as a click.
    if (m_right->isEnabled())
        move(m_free, m_chosen);
}

void StreamPicker::moveLeft()
{
    if (m_left->isEnabled())
        move(m_chosen, m_free);
}

// Runs after every change to the lists. The caption shows the count on the right. Each arrow is
// enabled only while its source list has items. OK is enabled only when required is negative or
// the count matches it exactly. Example: with required 2 and three streams chosen, OK stays
// disabled until one stream goes back.
void StreamPicker::update()
{
    const int count = m_chosen->topLevelItemCount();
    setWindowTitle(m_portName + QStringLiteral(" Число потоков: ") + QString::number(count));
    m_right->setEnabled(m_free->topLevelItemCount() > 0);
    m_left->setEnabled(count > 0);
    m_ok->setEnabled(m_required < 0 || count == m_required);
}

std::optional<QList<int>> StreamPicker::ask(const QString& portName, int slot, const QList<int>& free,
                                            const QList<int>& mine, int required)
{
    setup(portName, slot, free, mine, required);
    // A result comes back only on acceptance with OK enabled, so a fixed required count cannot be
    // bypassed.
    if (exec() != QDialog::Accepted || !m_ok->isEnabled())
        return std::nullopt;
    return chosenStreams();
}

// Differs from StreamPicker only by object name. The required count comes from the caller of ask.
TfmEthernet::TfmEthernet(QWidget* parent)
    : StreamPicker(parent)
{
    setObjectName(QStringLiteral("fmEthernet"));
}

TfmV35::TfmV35(QWidget* parent)
    : StreamPicker(parent)
{
    setObjectName(QStringLiteral("fmV35"));
}

} // namespace rc::config
