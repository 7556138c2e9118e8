#pragma once

#include "ring/files/ConfigFile.h"

#include <QSqlDatabase>
#include <optional>
#include <utility>

namespace rc::files {

// The device configuration file (.n4dv): one half-set's Devices row ("devices" line) and its rows of
// the ring's LinkSetup table ("linksetup" lines), in the line form of ConfigFile.h.
class DeviceFile
{
public:
    static QString suffix() { return QStringLiteral("n4dv"); }
    // The file dialogs' filter ("Конфигурация устройства|*.n4dv|Все файлы|*.*").
    static QString filter();

    // The file of live half-set `id` of ring `ring`. Throws rc::db::DbError; FileRefused when the
    // half-set is not live.
    static QByteArray write(const QSqlDatabase& db, int ring, int id);
    // Reads a device file: exactly one "devices" line, first, then its "linksetup" lines. Throws
    // FileRefused.
    static ConfigFileContents read(const QByteArray& bytes, const QString& fileName);
    static QString name(const ConfigFileContents& file);
    static QString serialNumber(const ConfigFileContents& file);
};

// Creates a new, unconnected half-set in ring `ring` from a device file, with the name and serial
// number given (the caller has made sure they are free), in one write transaction: nothing is left
// when anything fails. The half-set gets every Devices field of the file except its code, ring,
// name, serial number and neighbours (DiagramD0/DiagramD1 = 0); its LinkSetup rows every field
// except their code, their half-set and their link (PlateFrom = 0). Returns the new Devices.id.
// Throws rc::db::DbError.
class DeviceRestorer
{
public:
    // `position`, when given, replaces the file's place on the diagram (top, left).
    static int apply(const QSqlDatabase& db, const ConfigFileContents& file, int ring, const QString& name,
                     const QString& serial, std::optional<std::pair<int, int>> position = std::nullopt);
};

} // namespace rc::files
