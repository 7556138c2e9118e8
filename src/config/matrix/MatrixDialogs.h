#pragma once

#include "config/model/RingChannels.h"
#include "shell/CenteredPanelDialog.h"

#include <QHash>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

// The small modal windows of the port matrix: the options of the automatic assignment, and the ring-wide
// channel windows that edit the matrix's copy of the ring settings (the additional Ethernet channel, the
// additional control channels) with their VC-12 channel picker. Each keeps its content panel centred. The
// rules for the channels they offer are those of RingChannels.
namespace rc::config {

// "Автоматическое назначение": "Порты" and "Каналы"; "Каналы" and "Назначить" only while "Порты" is ticked.
class TfmPurpose : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    struct Choice
    {
        bool ports = true;
        bool channels = true;
    };
    explicit TfmPurpose(QWidget* parent = nullptr);

    void reset();
    Choice choice() const;
    // Shows the window modally; the choice on "Назначить", nothing on "Отмена".
    std::optional<Choice> ask();

    QCheckBox* portsBox() const { return m_ports; }
    QCheckBox* channelsBox() const { return m_channels; }
    QPushButton* assignButton() const { return m_assign; }

private:
    QCheckBox* m_ports;
    QCheckBox* m_channels;
    QPushButton* m_assign;
};

// The channel picker: 63 buttons "W." + name (fields ETHW, CCE11) or "E." + name (ETHE, CCE12) in channel
// order, in three groups "100", "200", "300" of three rows of seven; only free channels can be pressed; the
// current one is pressed at first. Closing gives the pressed channel (0 when none).
class TfmE1DCCR : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    enum Field
    {
        Ethw,
        Ethe,
        Cce11,
        Cce12
    };
    static QString fieldName(Field field);

    explicit TfmE1DCCR(QWidget* parent = nullptr);

    // Fills the buttons for a field: captions by its side, enabled where `free` says, `current` pressed.
    void setup(Field field, const std::function<bool(int channel)>& free, int current);
    int chosen() const;
    // Shows the window modally; the chosen channel when it closes.
    int ask(Field field, const std::function<bool(int channel)>& free, int current);

    QAbstractButton* button(int channel) const;

private:
    QButtonGroup* m_group;
    QHash<int, QToolButton*> m_buttons;
};

// The two fields of a ring channel window, west and east, each with its "..." button.
struct SideChannelFields
{
    // Made in `panel`, named as given (the fields first, then their buttons).
    SideChannelFields(QWidget* panel, const QString& westName, const QString& eastName,
                      const QString& westPickName, const QString& eastPickName);
    // A row a side: its caption, its field and its button.
    QGridLayout* grid(QWidget* panel, const QString& westCaption, const QString& eastCaption) const;

    QLineEdit* west;
    QLineEdit* east;
    QToolButton* westPick;
    QToolButton* eastPick;
};

// "Ethernet траффик": how the ring's additional Ethernet channel is carried: "DCCR", "E1" (one VC-12 channel,
// ETHW and ETHE of one name) or "VC-3" (a whole VC-3 the ring switches). Choosing "E1" or "VC-3" assigns the
// first free channel or group at once, or falls back to "DCCR" with a message when there is none; the "..."
// buttons choose another one. Closing gives the settings as shown.
class TfmOfficial : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmOfficial(QWidget* parent = nullptr);

    // Shows the choices offered by `channels` with its settings.
    void setup(const RingChannels& channels, std::function<void(const QString&, const QString&)> message);
    // "DCCR" (0), "E1" (1), "VC-3" (2), as the operator chooses them.
    void chooseMode(int mode);
    // The "..." of ETHW or ETHE: the channel picker (E1) or the VC-3 choice (VC-3); both sides follow.
    void chooseChannel(int channel);
    void chooseVc3Group(int group);
    RingSettings result() const { return m_settings; }
    // Modal: the settings when the window closes.
    RingSettings ask(const RingChannels& channels,
                     std::function<void(const QString&, const QString&)> message);

    QRadioButton* modeButton(int mode) const;
    QLineEdit* westField() const { return m_sides.west; }
    QLineEdit* eastField() const { return m_sides.east; }
    QToolButton* westPicker() const { return m_sides.westPick; }
    QToolButton* eastPicker() const { return m_sides.eastPick; }
    TfmE1DCCR* picker() const { return m_picker; }

private:
    void show(const RingSettings& settings);
    void pick(TfmE1DCCR::Field field);

    std::optional<RingChannels> m_channels;
    RingSettings m_settings;
    std::function<void(const QString&, const QString&)> m_message;
    QRadioButton* m_modes[3];
    SideChannelFields m_sides;
    TfmE1DCCR* m_picker;
    bool m_updating = false;
};

// "Дополнительные каналы": the additional control channels off ("Выключить") or on VC-12 channels ("E1",
// CCE11 and CCE12 of one name, filled at once with the first free channel, or back to "Выключить" with a
// message when there is none). Closing gives the settings as shown.
class TfmCCE : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmCCE(QWidget* parent = nullptr);

    void setup(const RingChannels& channels, std::function<void(const QString&, const QString&)> message);
    void chooseOn(bool on);
    void chooseChannel(int channel);
    RingSettings result() const { return m_settings; }
    RingSettings ask(const RingChannels& channels,
                     std::function<void(const QString&, const QString&)> message);

    QRadioButton* offButton() const { return m_off; }
    QRadioButton* onButton() const { return m_on; }
    QLineEdit* westField() const { return m_sides.west; }
    QLineEdit* eastField() const { return m_sides.east; }
    TfmE1DCCR* picker() const { return m_picker; }

private:
    void show(const RingSettings& settings);
    void pick(TfmE1DCCR::Field field);

    std::optional<RingChannels> m_channels;
    RingSettings m_settings;
    std::function<void(const QString&, const QString&)> m_message;
    QRadioButton* m_off;
    QRadioButton* m_on;
    SideChannelFields m_sides;
    TfmE1DCCR* m_picker;
    bool m_updating = false;
};

} // namespace rc::config
