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
};

// One row of "Платы расширения, установленные на плате".
struct ExtensionRow
{
    QString type;
    QString description;
    QString modification;
};

QList<FirmwareRow> firmwareRows(const QList<FirmwareRecord>& table, const NameLists& names);
QList<ExtensionRow> extensionRows(const ConfigBlock& block, const NameLists& names);

} // namespace loader
