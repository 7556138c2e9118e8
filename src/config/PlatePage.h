#pragma once

#include "config/model/PlateSlot.h"
#include "db/Dictionaries.h"

#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace rc::config {

class TfmMarker;
class TfmEthernet;
class TfmV35;

// The page of one extension slot ("Плата 1" .. "Плата 3") of the device properties window: the plate kind
// selector and the grid that fits the kind (decided by the kind's joint): E1 ports with their J2, VC-12
// and alarm-output settings and loop-back; Ethernet ports with their stream counts, or, with
// "Расширенные настройки", the streams with the settings of an E1 tract; the settings panels of serial
// ports. It edits a PlateSlot of the window's data and reports every edit with changed().
class PlatePage : public QWidget
{
    Q_OBJECT
public:
    // Columns of the grids.
    enum E1Column
    {
        E1Port,
        E1Control,
        E1J2Id,
        E1J2St,
        E1J2Cl,
        E1Vcst,
        E1Erld, // seven columns
        E1Zavorot = E1Erld + ErldCount,
        E1ColumnCount
    };
    enum EthColumn
    {
        EthPort,
        EthControl,
        EthThreads,
        EthErld,
        EthColumnCount
    };
    enum StreamColumn
    {
        StStream,
        StPort,
        StControl,
        StJ2Id,
        StJ2St,
        StJ2Cl,
        StVcst,
        StErld,
        StColumnCount = StErld + ErldCount
    };

    PlatePage(PlateSlot& slot, const rc::db::V35Lists& v35, QWidget* parent = nullptr);
    ~PlatePage() override;

    // Shows the slot's data again (after loading or saving).
    void refresh();
    // Chooses a kind as the selector does.
    void selectKind(int kind);
    int selectedKind() const;

    QComboBox* kindSelector() const { return m_kind; }
    QTableWidget* e1Grid() const { return m_e1; }
    QTableWidget* ethernetPorts() const { return m_ethPorts; }
    QTableWidget* streamGrid() const { return m_streams; }
    QCheckBox* extendedSettings() const { return m_extended; }
    QTabWidget* serialTabs() const { return m_serialTabs; }
    // Streams of a port through its picker (Ethernet: any count; serial: the count its speed needs).
    void chooseStreams(int port);
    TfmMarker* markerDialog();
    TfmEthernet* ethernetPicker();
    TfmV35* serialPicker();

signals:
    void changed();

private:
    void buildSerialPanel(int port);
    void fillE1();
    void fillEthernet();
    void fillStreams();
    void fillSerial();
    void showKind();
    // The port of an edited cell of the E1 or Ethernet grid; null while the grid is filled or past the ports.
    PortSettings* editedPort(const QTableWidgetItem* item);
    void e1ItemChanged(QTableWidgetItem* item);
    void ethItemChanged(QTableWidgetItem* item);
    void streamItemChanged(QTableWidgetItem* item);
    void activated(QTableWidget* grid, int row, int column);
    void edited();

    PlateSlot& m_slot;
    const rc::db::V35Lists& m_v35;
    bool m_filling = false;
    QComboBox* m_kind;
    QStackedWidget* m_stack;
    QTableWidget* m_e1;
    QCheckBox* m_extended;
    QStackedWidget* m_ethStack;
    QTableWidget* m_ethPorts;
    QTableWidget* m_streams;
    QTabWidget* m_serialTabs;
    struct SerialPanel;
    std::vector<std::unique_ptr<SerialPanel>> m_serial;
    QPointer<TfmMarker> m_marker;
    QPointer<TfmEthernet> m_ethernetPicker;
    QPointer<TfmV35> m_serialPicker;
};

} // namespace rc::config
