#pragma once

#include "config/model/DevicePropertiesStore.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace rc::link {
struct WindowRecord;
}
namespace rc::shell {
struct ShellContext;
}

namespace rc::config {

class DevicePropertiesWindows;
class PlatePage;
class TfmInformationNastr;

// Editor of one marker: the form "Строка"/"Число" and the editor of the chosen form (a text of at most 15
// characters, or 0..255 with at most three typed characters); only that editor is visible.
class MarkerEdit : public QWidget
{
    Q_OBJECT
public:
    explicit MarkerEdit(QWidget* parent = nullptr);
    void setMarker(const Marker& marker);
    Marker marker() const;
    QComboBox* form() const { return m_form; }
    QLineEdit* textEdit() const { return m_text; }
    QSpinBox* numberEdit() const { return m_number; }

signals:
    void edited();

private:
    QComboBox* m_form;
    QStackedWidget* m_stack;
    QLineEdit* m_text;
    QSpinBox* m_number;
};

// "Свойства": the properties window of one half-set (caption "[" ring "]-[" name "]-Настройки"), an MDI child
// registered as ChildKind::Adjust with the device id as key and the ring code as ring.
//
// It edits every setting of the half-set that the control centre keeps (identity, optical and marker
// settings, synchronisation sources, additional Ethernet channel, DCC modes, service telephone channel,
// alarm contacts, monitoring switches and the three extension plates with their ports and streams) and saves
// them with DevicePropertiesStore. "Сохранить" is enabled exactly while there are unsaved changes. Reading
// and writing the settings of the equipment are requests on the request board (DevicePropertiesState, key =
// device id): the read and write buttons post them, and stay disabled while the engine cannot serve them.
class TfmAdjust : public QWidget
{
    Q_OBJECT
public:
    static QString caption(const QString& ring, const QString& name)
    {
        return QStringLiteral("[") + ring + QStringLiteral("]-[") + name + QStringLiteral("]-Настройки");
    }

    TfmAdjust(rc::shell::ShellContext& ctx, DevicePropertiesWindows& owner, int deviceId,
              QWidget* parent = nullptr);
    ~TfmAdjust() override;

    // Reads the half-set and fills every control; false when it is not found (or on a database error, shown).
    bool load();

    int deviceId() const { return m_props.id; }
    int ringCode() const { return m_props.ring; }
    const DeviceProperties& properties() const { return m_props; }
    bool hasChanges() const { return m_changed; }

    // "Сохранить": asks, checks, saves. With `closing` a "Нет" also counts as done. True when the window may
    // go on (saved, or nothing to save, or "Нет" while closing); false when the operator cancelled or the
    // save was refused.
    bool save(bool closing = false);
    // "Чтение настроек из оборудования", "Запись настроек в оборудование", "Прервать".
    void requestRead();
    void requestWrite();
    void requestBreak();
    // Enables the read and write buttons when the engine can serve them (and nothing runs).
    void setExchangeAvailable(bool available);
    // The half-set is being deleted: its changes are dropped, "Сохранить" and the equipment buttons are
    // disabled and its request leaves the board, so that closing neither asks nor waits and nothing can be
    // saved or sent for it any more.
    void discardForDeletion();
    // A result of the engine for this window.
    void takeRecord(const rc::link::WindowRecord& record);

    // Controls, for tests.
    QLineEdit* serialEdit() const { return m_serial; }
    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* subnetEdit() const { return m_subnet; }
    QTableWidget* sourceGrid() const { return m_sources; }
    QPushButton* saveButton() const { return m_btSave; }
    QPushButton* readButton() const { return m_btRead; }
    QPushButton* writeButton() const { return m_btWrite; }
    QPushButton* breakButton() const { return m_btBreak; }
    QPushButton* closeButton() const { return m_btClose; }
    QLabel* statusLabel() const { return m_status; }
    QTabWidget* pages() const { return m_pages; }
    PlatePage* platePage(int slot) const { return m_plates[static_cast<size_t>(slot - 1)]; }
    MarkerEdit* marker(const QString& objectName) const;
    QCheckBox* check(const QString& objectName) const;
    QComboBox* combo(const QString& objectName) const;
    TfmInformationNastr* writeQuestion();

    // Source list editing (the buttons of the list).
    void addSource();
    void removeSource();
    void moveSourceUp();
    void moveSourceDown();

signals:
    // After a save: the name and serial number now stored.
    void saved(int deviceId, const QString& name, const QString& serial);

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildGeneralPage();
    QWidget* buildMarkerPage();
    void fillControls();
    void fillSources();
    void markChanged();
    void updateButtons();
    void updateCaption();
    void publish();
    bool matrixOpen();
    void setStatus(const QString& text, const QColor& color);
    void afterSave();

    rc::shell::ShellContext& m_ctx;
    DevicePropertiesWindows& m_owner;
    DeviceProperties m_props;
    bool m_changed = false;
    bool m_loading = false;
    bool m_exchange = false;
    bool m_reading = false;
    bool m_writing = false;
    bool m_inTemporaryStorage = false;
    bool m_closeAfterExchange = false; // the close question sent "cmmt save" or "rlbk": close when it is done
    bool m_published = false;
    int m_pendingSourceRow = -1; // a new source row not yet given a source

    QTabWidget* m_pages;
    QLineEdit* m_serial;
    QLineEdit* m_name;
    QLineEdit* m_subnet;
    QTableWidget* m_sources;
    QCheckBox* m_syncMon;
    QComboBox* m_ethm;
    QComboBox* m_ethd;
    std::array<QComboBox*, 4> m_dcc{};
    QComboBox* m_slPlate;
    QSpinBox* m_koeffPer;
    QSpinBox* m_koeffPr;
    QRadioButton* m_closed;
    QRadioButton* m_open;
    std::array<PlatePage*, 3> m_plates{};
    QLabel* m_status;
    QPushButton* m_btRead;
    QPushButton* m_btWrite;
    QPushButton* m_btBreak;
    QPushButton* m_btSave;
    QPushButton* m_btClose;
    QPointer<TfmInformationNastr> m_writeQuestion;
    // Controls bound to fields of the settings (check boxes, markers, combo boxes).
    struct Bindings;
    std::unique_ptr<Bindings> m_bindings;
};

} // namespace rc::config
