#pragma once

#include "ring/files/ConfigFile.h"

#include <QSqlDatabase>
#include <QStringList>
#include <functional>

namespace rc::files {

// The ring configuration file (.n4lp): a whole ring — its NameRing row, its live half-sets, its
// links (Briges) and its tract assignments (LinkSetup of the ring) — in the line form of
// ConfigFile.h, in this order: one "namering" line, one "devices" line per live half-set, one
// "briges" line per link, one "linksetup" line per row of the ring's LinkSetup table.
class RingFile
{
public:
    static QString suffix() { return QStringLiteral("n4lp"); }
    // The file dialogs' filter ("Конфигурация оптического кольца|*.n4lp|Все файлы|*.*").
    static QString filter();

    // The file of live ring `ring`. Throws rc::db::DbError; FileRefused when the ring is not live.
    static QByteArray write(const QSqlDatabase& db, int ring);
    // Reads a ring file; `fileName` names it in the messages. Throws FileRefused.
    static ConfigFileContents read(const QByteArray& bytes, const QString& fileName);
    // The ring's name as the file gives it (empty when it gives none).
    static QString ringName(const ConfigFileContents& file);
};

// What an import created, and what it had to change on the way.
struct RingImportResult
{
    int ring = 0; // NameRing.kod of the new ring
    QString name;
    int halfSets = 0;
    int links = 0;
    int linkSetupRows = 0;
    // Texts for the operator: serial numbers imported as "000000", a gateway already in use.
    QStringList notices;
};

// Creates a new ring from a ring file. Everything happens in one write transaction on the given
// connection: a database failure (or a name taken meanwhile) leaves no row and no table behind.
//
// - The ring gets every field of the file's NameRing row but its code and name; it is live.
// - Half-sets, links and link-setup rows get new codes; every reference the file holds between them
//   (DiagramD0/DiagramD1, DeviceFrom/DeviceTo, KodDevice, PlateFrom) is replaced by the new code of
//   the row it named in the file, and a reference to a row that is not in the file becomes 0.
// - Serial numbers must be six digits and unique among the live half-sets of all rings ("000000",
//   the serial of a half-set not known yet, excepted); a half-set whose serial breaks that is imported
//   with "000000".
// - The gateway and the local half-set are kept unless a live ring already has that gateway address,
//   or a live half-set the local serial number: then the ring gets the default address and the local
//   serial "000000", to be set in "Параметры соединения", so that two rings never compete for one
//   gateway.
class RingImporter
{
public:
    using Progress = std::function<void(int done, int total)>;

    // Throws rc::db::DbError, or FileRefused when a live ring already has the name.
    static RingImportResult apply(const QSqlDatabase& db, const ConfigFileContents& file, const QString& name,
                                  const Progress& progress = {});

    // "Название кольца ... уже используется" for the command line.
    static QString nameTakenMessage(const QString& name);
};

// A serial number as stored for a half-set: six decimal digits.
bool isSerialNumber(const QString& serial);
inline QString unknownSerial()
{
    return QStringLiteral("000000");
}

} // namespace rc::files
