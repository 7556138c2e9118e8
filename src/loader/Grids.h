#pragma once

#include "loader/NameLists.h"
#include "loader/Protocol.h"

#include <QList>
#include <QString>

namespace loader {

// One row of "Прошивки, хранящиеся на плате".
struct FirmwareRow
{
    int firmwareType = -1;
    bool present = false; // a stored file is shown
    QString type;
    QString description;
    QString version;
    QString file;
    QString date;
    QString integrity;
    friend bool operator==(const FirmwareRow&, const FirmwareRow&) = default;
};

// One row of "Платы расширения, установленные на плате".
struct ExtensionRow
{
    QString type;
    QString description;
    QString modification;
    friend bool operator==(const ExtensionRow&, const ExtensionRow&) = default;
};

QList<FirmwareRow> firmwareRows(const QList<FirmwareRecord>& table, const NameLists& names);
QList<ExtensionRow> extensionRows(const ConfigBlock& block, const NameLists& names);

} // namespace loader
