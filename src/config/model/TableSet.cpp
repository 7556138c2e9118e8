/*
 * Turns a ring number and the working flag into concrete table names: the working flag selects the
 * Temp copies, and Schema builds each ring's LinkSetup name.
 */
#include "config/model/TableSet.h"

#include "db/Schema.h"

namespace rc::config {

QString TableSet::devices() const
{
    return working ? QStringLiteral("TempDevices") : QStringLiteral("Devices");
}

QString TableSet::briges() const
{
    return working ? QStringLiteral("TempBriges") : QStringLiteral("Briges");
}

QString TableSet::linkSetup() const
{
    return working ? rc::db::Schema::tempLinkSetupTable(ring) : rc::db::Schema::linkSetupTable(ring);
}

} // namespace rc::config
