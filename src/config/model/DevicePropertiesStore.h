#pragma once

#include "config/model/DeviceSettings.h"
#include "config/model/PlateSlot.h"

#include <QSqlDatabase>
#include <QString>
#include <array>
#include <functional>

// Loading and saving the settings of one half-set: its Devices row and the rows of its three plateSlots in
// the ring's saved LinkSetup table.
namespace rc::config {

// Everything the properties window edits, as loaded from the database.
struct DeviceProperties
{
    int id = 0; // 0 = the half-set was not found
    int ring = 0;
    QString ringName;
    QString storedName;   // the name as stored (for the rename event)
    QString storedSerial; // the serial number as stored
    DeviceSettings settings;
    std::array<PlateSlot, 3> plateSlots{PlateSlot(1), PlateSlot(2), PlateSlot(3)};

    bool isValid() const { return id != 0; }
    PlateSlot& slot(int number) { return plateSlots[static_cast<size_t>(number - 1)]; }
    const PlateSlot& slot(int number) const { return plateSlots[static_cast<size_t>(number - 1)]; }
};

class DevicePropertiesStore
{
public:
    // Texts of the refusals on save.
    static QString subnetRefusal() { return QStringLiteral("Введите номер подсети от 0 до 255"); }
    static QString nameTakenRefusal() { return QStringLiteral("Название устройства существует!"); }
    static QString serialTakenRefusal() { return QStringLiteral("Серийный номер существует!"); }
    static QString emptyNameRefusal() { return QStringLiteral("Введите название устройства!!!"); }
    static QString serialFormatRefusal()
    {
        return QStringLiteral("Заводской номер полукомплекта должен состоять из шести цифр!");
    }
    // Journal texts (category 15): option 71 on a rename, option 75 after every save.
    static constexpr int renameOption = 71;
    static constexpr int saveOption = 75;
    static QString renameText(const QString& from, const QString& to)
    {
        return QStringLiteral("Изменение имя устройства c ") + from + QStringLiteral(" на ") + to;
    }
    static QString saveText() { return QStringLiteral("Сохранение в базу данных"); }

    // Writes one journal row (option, text) on the store's connection; false = failed (the save is undone).
    using JournalWriter = std::function<bool(int option, const QString& text)>;

    explicit DevicePropertiesStore(QSqlDatabase db);

    // The visible half-set `id` with its plateSlots (the stored kind's tables from the database, every other
    // kind with defaults). A half-set that is not found gives an invalid result. Throws rc::db::DbError.
    DeviceProperties load(int id) const;

    // Why the properties cannot be saved, checked in this order: the subnet number, an empty name, a name
    // used by another visible half-set of the ring, a serial number that is not six digits, a serial number
    // used by another visible half-set of any ring, a marker the equipment could not take. Empty when they
    // can be saved. Throws rc::db::DbError.
    QString check(const DeviceProperties& properties) const;

    // Checks, then saves in one transaction: the rename event (when the name changed), the Devices row, the
    // save event, and each slot's rows (rebuilt when the kind changed, updated in place otherwise, links
    // that would dangle or whose ports no longer match broken on both ends). On success the stored name,
    // serial and kinds of `properties` become the saved ones and the Ethernet and serial stream counts are
    // brought up to date. Returns the refusal text (nothing written) or an empty string. Throws
    // rc::db::DbError (nothing written).
    QString save(DeviceProperties& properties, const JournalWriter& journal) const;

private:
    void writeDevice(const DeviceProperties& properties) const;
    void rebuildSlot(const DeviceProperties& properties, const PlateSlot& slot) const;
    void updateSlot(const DeviceProperties& properties, const PlateSlot& slot) const;
    void insertStreamRow(const QString& table, int device, int slot, const StreamSettings& stream) const;
    void insertPortRow(const QString& table, int device, int slot, int kind, const PortSettings& port) const;

    QSqlDatabase m_db;
};

} // namespace rc::config
