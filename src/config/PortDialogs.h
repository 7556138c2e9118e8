#pragma once

#include "config/model/DeviceSettings.h"
#include "shell/CenteredPanelDialog.h"

#include <QList>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTreeWidget;

// The small modal windows the device properties window asks: an identifier, the write confirmation and the
// stream pickers of Ethernet and serial ports. Each keeps its content panel centred.
namespace rc::config {

// Identifier entry: "Строка" (a text of at most 15 characters, chosen at first) or "Число" (0..255, at most
// three digits typed). The caption is the caller's.
class TfmMarker : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit TfmMarker(QWidget* parent = nullptr);

    void setMarker(const Marker& marker);
    Marker marker() const;
    // Shows the window modally with the caption and the marker; the new marker on "ОК".
    std::optional<Marker> ask(const QString& caption, const Marker& current);

    QRadioButton* textChoice() const { return m_textChoice; }
    QRadioButton* numberChoice() const { return m_numberChoice; }
    QLineEdit* textEdit() const { return m_text; }
    QSpinBox* numberEdit() const { return m_number; }

private:
    void updateFields();

    QRadioButton* m_textChoice;
    QRadioButton* m_numberChoice;
    QLineEdit* m_text;
    QSpinBox* m_number;
};

// "Внимание": "Записать настройки в оборудование?" with "Настройки" (ticked at first) and "Коммутатор";
// "ОК" only while at least one is ticked.
class TfmInformationNastr : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    struct Choice
    {
        bool settings = true;
        bool switching = false;
    };
    explicit TfmInformationNastr(QWidget* parent = nullptr);

    void reset();
    Choice choice() const;
    std::optional<Choice> ask();

    QCheckBox* settingsBox() const { return m_settings; }
    QCheckBox* switchingBox() const { return m_switching; }
    QPushButton* okButton() const { return m_ok; }

private:
    QCheckBox* m_settings;
    QCheckBox* m_switching;
    QPushButton* m_ok;
};

// Stream picker of a port: on the left the streams of the plate that no port holds, on the right those of
// this port, both by stream number; "->" (or a double click on the left) moves the current stream right,
// "<-" (or a double click on the right) back. The caption shows the port name, " Число потоков: " and the
// count on the right.
class StreamPicker : public rc::shell::CenteredPanelDialog
{
    Q_OBJECT
public:
    explicit StreamPicker(QWidget* parent = nullptr);

    // `required` < 0: any count may be confirmed; otherwise exactly that many.
    void setup(const QString& portName, int slot, const QList<int>& free, const QList<int>& mine,
               int required = -1);
    QList<int> freeStreams() const;
    QList<int> chosenStreams() const;
    // Shows the window modally; the chosen streams on "ОК".
    std::optional<QList<int>> ask(const QString& portName, int slot, const QList<int>& free,
                                  const QList<int>& mine, int required = -1);

    void moveRight();
    void moveLeft();

    QTreeWidget* freeList() const { return m_free; }
    QTreeWidget* chosenList() const { return m_chosen; }
    QPushButton* rightButton() const { return m_right; }
    QPushButton* leftButton() const { return m_left; }
    QPushButton* okButton() const { return m_ok; }

private:
    void move(QTreeWidget* from, QTreeWidget* to);
    void fill(QTreeWidget* list, const QList<int>& streams);
    void update();

    QString m_portName;
    int m_slot = 1;
    int m_required = -1;
    QTreeWidget* m_free;
    QTreeWidget* m_chosen;
    QPushButton* m_right;
    QPushButton* m_left;
    QPushButton* m_ok;
};

// The streams of an Ethernet port: any count.
class TfmEthernet : public StreamPicker
{
    Q_OBJECT
public:
    explicit TfmEthernet(QWidget* parent = nullptr);
};

// The streams of a serial port: exactly the count its speed needs; "->" only while the left list is not
// empty, "<-" only while the right one is not.
class TfmV35 : public StreamPicker
{
    Q_OBJECT
public:
    explicit TfmV35(QWidget* parent = nullptr);
};

} // namespace rc::config
