/*
 * Builds the port matrix's small modal dialogs: the automatic assignment options (TfmPurpose), the
 * VC-12 channel picker (TfmE1DCCR), the Ethernet carriage window (TfmOfficial) and the control
 * channel window (TfmCCE). TfmOfficial and TfmCCE each own a picker and a SideChannelFields pair.
 * Their setup() copies the RingChannels and shows its settings. Each later change is built with
 * RingChannels::withEthernet or withControl and passed to show(), which stores it in m_settings
 * and refreshes the widgets. show() sets m_updating while it checks radio buttons, so the toggle
 * handlers do not run the choose methods again. Each ask() runs setup, then exec, then returns
 * what is shown.
 */
#include "config/matrix/MatrixDialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace rc::config {

namespace {

// Always followed by a "\r" line naming the fallback mode, and passed with Attention as the two
// arguments of the message callback.
const QString NoFreeChannels =
    QStringLiteral("Невозможно назначить автоматически, так как нет свободных каналов!");
const QString Attention = QStringLiteral("Внимание");

// Default and auto-default, so Enter closes the dialog. The button lives in the panel but accepts
// the dialog itself, so exec() returns Accepted.
QPushButton* closeButton(QDialog* dialog, QWidget* parent)
{
    auto* close = new QPushButton(QStringLiteral("Закрыть"), parent);
    close->setObjectName(QStringLiteral("BtClose"));
    close->setDefault(true);
    close->setAutoDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    return close;
}

// The "..." button beside a channel field; the object name lets callers and tests find it.
QToolButton* ellipsis(QWidget* parent, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(QStringLiteral("..."));
    return button;
}

// Read-only: the text changes only through the owning dialog's show().
QLineEdit* channelField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setMinimumWidth(90);
    return field;
}

// The row of "Закрыть" at the foot of a panel.
void addCloseRow(QDialog* dialog, QWidget* panel, QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(closeButton(dialog, panel));
    layout->addLayout(row);
}

} // namespace

// All four widgets are created in the panel but are not laid out until grid() is called.
SideChannelFields::SideChannelFields(QWidget* panel, const QString& westName, const QString& eastName,
                                     const QString& westPickName, const QString& eastPickName)
    : west(channelField(panel, westName))
    , east(channelField(panel, eastName))
    , westPick(ellipsis(panel, westPickName))
    , eastPick(ellipsis(panel, eastPickName))
{}

// Two rows, with caption, field and button in columns 0 to 2. The caller adds the returned layout
// to its own; the captions are parented to the panel.
QGridLayout* SideChannelFields::grid(QWidget* panel, const QString& westCaption,
                                     const QString& eastCaption) const
{
    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(westCaption, panel), 0, 0);
    fields->addWidget(west, 0, 1);
    fields->addWidget(westPick, 0, 2);
    fields->addWidget(new QLabel(eastCaption, panel), 1, 0);
    fields->addWidget(east, 1, 1);
    fields->addWidget(eastPick, 1, 2);
    return fields;
}

// --- TfmPurpose --------------------------------------------------------------------------------------------

TfmPurpose::TfmPurpose(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_ports(new QCheckBox(QStringLiteral("Порты"), panel()))
    , m_channels(new QCheckBox(QStringLiteral("Каналы"), panel()))
    , m_assign(new QPushButton(QStringLiteral("Назначить"), panel()))
{
    setObjectName(QStringLiteral("fmPurpose"));
    setWindowTitle(QStringLiteral("Автоматическое назначение"));
    m_ports->setObjectName(QStringLiteral("CBPorts"));
    m_channels->setObjectName(QStringLiteral("CBChannels"));
    m_assign->setObjectName(QStringLiteral("BtAssign"));
    m_assign->setDefault(true);
    m_assign->setAutoDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), panel());
    cancel->setObjectName(QStringLiteral("BtCancel"));
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(m_ports);
    layout->addWidget(m_channels);
    // Wide enough for the caption.
    panel()->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + 120);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(m_assign);
    row->addWidget(cancel);
    layout->addLayout(row);
    connect(m_assign, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // While "Порты" is unticked, "Назначить" cannot be clicked. "Каналы" keeps its tick while
    // disabled, so choice() still reports it.
    connect(m_ports, &QCheckBox::toggled, this, [this](bool on) {
        m_channels->setEnabled(on);
        m_assign->setEnabled(on);
    });
    reset();
}

void TfmPurpose::reset()
{
    m_ports->setChecked(true);
    m_channels->setChecked(true);
    // setChecked emits toggled only on a change. If "Порты" was already ticked, the lambda does
    // not run, so both widgets are enabled here directly.
    m_channels->setEnabled(true);
    m_assign->setEnabled(true);
    m_ports->setFocus();
}

TfmPurpose::Choice TfmPurpose::choice() const
{
    return {m_ports->isChecked(), m_channels->isChecked()};
}

std::optional<TfmPurpose::Choice> TfmPurpose::ask()
{
    // Every ask starts from the defaults; an earlier choice is not carried over.
    reset();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return choice();
}

// --- TfmE1DCCR ---------------------------------------------------------------------------------------------

QString TfmE1DCCR::fieldName(Field field)
{
    // The name becomes the picker's title. A value outside the four cases falls through to an
    // empty string.
    switch (field) {
    case Ethw:
        return QStringLiteral("ETHW");
    case Ethe:
        return QStringLiteral("ETHE");
    case Cce11:
        return QStringLiteral("CCE11");
    case Cce12:
        return QStringLiteral("CCE12");
    }
    return {};
}

TfmE1DCCR::TfmE1DCCR(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("fmE1DCCR"));
    m_group->setExclusive(true);
    auto* layout = new QVBoxLayout(panel());
    auto* groups = new QVBoxLayout;
    // Three groups, captioned 100, 200 and 300. Each holds ChannelsPerVc3 consecutive channels
    // starting at vc3FirstChannel(g).
    for (int g = 1; g <= 3; ++g) {
        auto* box = new QGroupBox(QString::number(g * 100), panel());
        auto* grid = new QGridLayout(box);
        grid->setSpacing(2);
        const int first = vc3FirstChannel(g);
        for (int i = 0; i < ChannelsPerVc3; ++i) {
            const int channel = first + i;
            auto* button = new QToolButton(box);
            button->setObjectName(QStringLiteral("Channel%1").arg(channel));
            button->setCheckable(true);
            button->setMinimumWidth(52);
            button->setAutoRaise(false);
            // Seven columns per row; for example i = 10 goes to row 1, column 3.
            grid->addWidget(button, i / 7, i % 7);
            // The button id is the channel number, so checkedId() yields the channel directly.
            m_group->addButton(button, channel);
            m_buttons.insert(channel, button);
        }
        groups->addWidget(box);
    }
    layout->addLayout(groups);
    addCloseRow(this, panel(), layout);
}

void TfmE1DCCR::setup(Field field, const std::function<bool(int)>& free, int current)
{
    setWindowTitle(fieldName(field));
    // Ethw and Cce11 get west captions; Ethe and Cce12 get east ones.
    const Side side = field == Ethw || field == Cce11 ? Side::West : Side::East;
    // An exclusive QButtonGroup will not uncheck its checked button, so exclusivity is lifted
    // while every button is cleared.
    m_group->setExclusive(false);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        it.value()->setText(channelText(side, it.key()));
        it.value()->setChecked(false);
        // The current channel stays pressable even when `free` rejects it, because this field
        // itself holds it.
        it.value()->setEnabled(free(it.key()) || it.key() == current);
    }
    m_group->setExclusive(true);
    // value() gives null for a channel without a button, such as 0, so then nothing is pressed.
    if (QToolButton* pressed = m_buttons.value(current)) {
        pressed->setChecked(true);
        pressed->setFocus();
    }
}

int TfmE1DCCR::chosen() const
{
    // checkedId() is -1 when no button is pressed; anything not positive becomes 0, meaning no
    // choice.
    const int id = m_group->checkedId();
    return id > 0 ? id : 0;
}

int TfmE1DCCR::ask(Field field, const std::function<bool(int)>& free, int current)
{
    setup(field, free, current);
    // The exec result is ignored. Pressing a channel does not close the window; closing in any way
    // returns the pressed one.
    exec();
    return chosen();
}

QAbstractButton* TfmE1DCCR::button(int channel) const
{
    return m_buttons.value(channel);
}

// --- TfmOfficial -------------------------------------------------------------------------------------------

TfmOfficial::TfmOfficial(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_sides(panel(), QStringLiteral("EdETHW"), QStringLiteral("EdETHE"), QStringLiteral("BtETHW"),
              QStringLiteral("BtETHE"))
    , m_picker(new TfmE1DCCR(this))
{
    setObjectName(QStringLiteral("fmOfficial"));
    setWindowTitle(QStringLiteral("Ethernet траффик"));
    // Radio ids 0 to 2 match the RingSettings mode values, so m_modes is indexed by
    // RingSettings::E1 and RingSettings::Vc3 below.
    const char* names[3] = {"DCCR", "E1", "VC-3"};
    auto* modes = new QGroupBox(panel());
    auto* modeRow = new QHBoxLayout(modes);
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_modes[i] = new QRadioButton(QString::fromLatin1(names[i]), modes);
        m_modes[i]->setObjectName(QStringLiteral("RBMode%1").arg(i));
        group->addButton(m_modes[i], i);
        modeRow->addWidget(m_modes[i]);
    }
    QGridLayout* fields = m_sides.grid(panel(), QStringLiteral("ETHW"), QStringLiteral("ETHE"));
    auto* layout = new QVBoxLayout(panel());
    layout->addWidget(modes);
    layout->addLayout(fields);
    addCloseRow(this, panel(), layout);
    // idToggled fires for the button losing its check and for the one gaining it; only the gaining
    // one reacts. Checks made by show() are skipped through m_updating.
    connect(group, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !m_updating)
            chooseMode(id);
    });
    connect(m_sides.westPick, &QToolButton::clicked, this, [this] { pick(TfmE1DCCR::Ethw); });
    connect(m_sides.eastPick, &QToolButton::clicked, this, [this] { pick(TfmE1DCCR::Ethe); });
}

QRadioButton* TfmOfficial::modeButton(int mode) const
{
    // Returns null outside 0 to 2.
    return mode >= 0 && mode < 3 ? m_modes[mode] : nullptr;
}

void TfmOfficial::setup(const RingChannels& channels,
                        std::function<void(const QString&, const QString&)> message)
{
    // emplace constructs a stored copy, so the dialog does not depend on the caller's object after
    // setup returns.
    m_channels.emplace(channels);
    m_message = std::move(message);
    RingSettings s = channels.settings();
    // A choice that is no longer offered falls back to "DCCR".
    const int mode = channels.offeredMode(s.ethd);
    if (mode != s.ethd)
        s = RingChannels::withEthernet(s, RingSettings::Dccr, 0, 0);
    show(s);
    // The clamp keeps the index inside m_modes; for example, ethd 5 focuses index 2.
    m_modes[std::clamp(s.ethd, 0, 2)]->setFocus();
}

void TfmOfficial::show(const RingSettings& settings)
{
    m_settings = settings;
    // The guard keeps this programmatic check from reaching chooseMode.
    m_updating = true;
    m_modes[std::clamp(settings.ethd, 0, 2)]->setChecked(true);
    m_updating = false;
    // "E1" and "VC-3" stay disabled until setup has given a RingChannels.
    m_modes[RingSettings::E1]->setEnabled(m_channels && m_channels->e1Offered());
    m_modes[RingSettings::Vc3]->setEnabled(m_channels && m_channels->vc3Offered());
    const bool e1 = settings.ethd == RingSettings::E1;
    const bool vc3 = settings.ethd == RingSettings::Vc3;
    // E1 shows ethw and ethe, VC-3 shows vc3w and vc3e, and DCCR leaves both fields empty with the
    // "..." buttons disabled.
    m_sides.west->setText(e1 ? settings.ethw : vc3 ? settings.vc3w : QString());
    m_sides.east->setText(e1 ? settings.ethe : vc3 ? settings.vc3e : QString());
    for (QToolButton* b : {m_sides.westPick, m_sides.eastPick})
        b->setEnabled(e1 || vc3);
}

void TfmOfficial::chooseMode(int mode)
{
    // Does nothing before setup().
    if (!m_channels)
        return;
    RingSettings s = m_settings;
    if (mode == RingSettings::E1) {
        // Keeps a channel already chosen; else the first free one.
        int channel = s.ethd == RingSettings::E1 ? channelOfText(s.ethw) : 0;
        if (channel == 0)
            channel = m_channels->firstEthernetChannel();
        // The message is sent only when a callback was given; the mode falls back either way.
        if (channel == 0 && m_message)
            m_message(NoFreeChannels + QStringLiteral("\rПринудительное переключение на DCCR"), Attention);
        // For example, with no free channel, channel stays 0 and the settings become DCCR with
        // channel 0.
        s = RingChannels::withEthernet(s, channel ? RingSettings::E1 : RingSettings::Dccr, channel, 0);
    } else if (mode == RingSettings::Vc3) {
        const int group = m_channels->firstVc3Group();
        if (group == 0 && m_message)
            m_message(NoFreeChannels + QStringLiteral("\rПринудительное переключение на DCCR"), Attention);
        // A group of 0 likewise means none was found and gives DCCR.
        s = RingChannels::withEthernet(s, group ? RingSettings::Vc3 : RingSettings::Dccr, 0, group);
    } else {
        s = RingChannels::withEthernet(s, RingSettings::Dccr, 0, 0);
    }
    show(s);
}

void TfmOfficial::chooseChannel(int channel)
{
    // A channel that is not free, or a call before setup, is ignored silently.
    if (m_channels && m_channels->ethernetChannelFree(channel))
        show(RingChannels::withEthernet(m_settings, RingSettings::E1, channel, 0));
}

void TfmOfficial::chooseVc3Group(int group)
{
    if (m_channels && m_channels->vc3Selectable(group))
        show(RingChannels::withEthernet(m_settings, RingSettings::Vc3, 0, group));
}

void TfmOfficial::pick(TfmE1DCCR::Field field)
{
    if (!m_channels)
        return;
    if (m_settings.ethd == RingSettings::E1) {
        // The field's own current channel is passed so the picker keeps it pressable.
        const int current = channelOfText(field == TfmE1DCCR::Ethw ? m_settings.ethw : m_settings.ethe);
        // A local copy that the lambda captures by reference; it outlives the modal ask() call.
        const RingChannels channels = *m_channels;
        const int chosen = m_picker->ask(
            field, [&channels](int c) { return channels.ethernetChannelFree(c); }, current);
        // 0 means no channel was pressed, so the settings stay as they are.
        if (chosen != 0)
            chooseChannel(chosen);
    } else if (m_settings.ethd == RingSettings::Vc3) {
        const Side side = field == TfmE1DCCR::Ethw ? Side::West : Side::East;
        // One entry per VC-3 group, holding the group number in its data and disabled where
        // vc3Selectable rejects it.
        QMenu menu(this);
        for (int g = 1; g <= 3; ++g) {
            QAction* action = menu.addAction(vc3Text(side, g));
            action->setData(g);
            action->setEnabled(m_channels->vc3Selectable(g));
        }
        QToolButton* button = field == TfmE1DCCR::Ethw ? m_sides.westPick : m_sides.eastPick;
        // The menu opens under the button's lower-left corner. exec() gives null when the menu is
        // dismissed.
        if (QAction* chosen = menu.exec(button->mapToGlobal(QPoint(0, button->height()))))
            chooseVc3Group(chosen->data().toInt());
    }
}

RingSettings TfmOfficial::ask(const RingChannels& channels,
                              std::function<void(const QString&, const QString&)> message)
{
    setup(channels, std::move(message));
    exec(); // closing keeps what is shown
    return result();
}

// --- TfmCCE ------------------------------------------------------------------------------------------------

TfmCCE::TfmCCE(QWidget* parent)
    : CenteredPanelDialog(parent)
    , m_off(new QRadioButton(QStringLiteral("Выключить"), panel()))
    , m_on(new QRadioButton(QStringLiteral("E1"), panel()))
    , m_sides(panel(), QStringLiteral("EdCCE11"), QStringLiteral("EdCCE12"), QStringLiteral("BtCCE11"),
              QStringLiteral("BtCCE12"))
    , m_picker(new TfmE1DCCR(this))
{
    setObjectName(QStringLiteral("fmCCE"));
    setWindowTitle(QStringLiteral("Дополнительные каналы"));
    m_off->setObjectName(QStringLiteral("RBOff"));
    m_on->setObjectName(QStringLiteral("RBE1"));
    // The default exclusive group lets exactly one of the two be checked.
    auto* group = new QButtonGroup(this);
    group->addButton(m_off);
    group->addButton(m_on);
    auto* modes = new QHBoxLayout;
    modes->addWidget(m_off);
    modes->addWidget(m_on);
    QGridLayout* fields = m_sides.grid(panel(), QStringLiteral("CCE11"), QStringLiteral("CCE12"));
    auto* layout = new QVBoxLayout(panel());
    layout->addLayout(modes);
    layout->addLayout(fields);
    addCloseRow(this, panel(), layout);
    // Only m_on is connected. Within the exclusive pair, it toggles every time the selection moves
    // between the two.
    connect(m_on, &QRadioButton::toggled, this, [this](bool on) {
        if (!m_updating)
            chooseOn(on);
    });
    connect(m_sides.westPick, &QToolButton::clicked, this, [this] { pick(TfmE1DCCR::Cce11); });
    connect(m_sides.eastPick, &QToolButton::clicked, this, [this] { pick(TfmE1DCCR::Cce12); });
}

void TfmCCE::setup(const RingChannels& channels, std::function<void(const QString&, const QString&)> message)
{
    m_channels.emplace(channels);
    m_message = std::move(message);
    show(channels.settings());
    (m_settings.cceoff ? m_off : m_on)->setFocus();
}

void TfmCCE::show(const RingSettings& settings)
{
    m_settings = settings;
    m_updating = true;
    (settings.cceoff ? m_off : m_on)->setChecked(true);
    m_updating = false;
    // The fields and their "..." buttons are disabled while the channels are off.
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_sides.west, m_sides.east, m_sides.westPick, m_sides.eastPick})
        w->setEnabled(!settings.cceoff);
    m_sides.west->setText(settings.cceoff ? QString() : settings.cce11);
    m_sides.east->setText(settings.cceoff ? QString() : settings.cce12);
}

void TfmCCE::chooseOn(bool on)
{
    if (!m_channels)
        return;
    if (!on) {
        // Off clears the channel through withControl(false, 0).
        show(RingChannels::withControl(m_settings, false, 0));
        return;
    }
    // An existing channel is read from CCE11 only, and only when the channels are already on.
    int channel = m_settings.cceoff ? 0 : channelOfText(m_settings.cce11);
    if (channel == 0)
        channel = m_channels->firstControlChannel();
    if (channel == 0 && m_message)
        m_message(NoFreeChannels + QStringLiteral("\rПринудительное переключение на \"Выключить\""),
                  Attention);
    // With no free channel this becomes withControl(false, 0). show() then re-checks "Выключить"
    // under m_updating, so this handler is not entered again.
    show(RingChannels::withControl(m_settings, channel != 0, channel));
}

void TfmCCE::chooseChannel(int channel)
{
    // A channel that is not free, or a call before setup, is ignored.
    if (m_channels && m_channels->controlChannelFree(channel))
        show(RingChannels::withControl(m_settings, true, channel));
}

void TfmCCE::pick(TfmE1DCCR::Field field)
{
    // Nothing is picked while the channels are off or before setup().
    if (!m_channels || m_settings.cceoff)
        return;
    const int current = channelOfText(field == TfmE1DCCR::Cce11 ? m_settings.cce11 : m_settings.cce12);
    const RingChannels channels = *m_channels;
    const int chosen = m_picker->ask(
        field, [&channels](int c) { return channels.controlChannelFree(c); }, current);
    if (chosen != 0)
        chooseChannel(chosen);
}

RingSettings TfmCCE::ask(const RingChannels& channels,
                         std::function<void(const QString&, const QString&)> message)
{
    setup(channels, std::move(message));
    // The exec result is ignored; the settings as shown are returned however the window closed.
    exec();
    return result();
}

} // namespace rc::config
