#pragma once

#include "db/Schema.h"

#include <QByteArray>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <optional>
#include <stdexcept>

namespace rc::files {

// The line form shared by the ring file (.n4lp) and the device file (.n4dv).
//
// A text file in code page 1251, every line ended by CR LF. A line is one table row: its word
// ("namering", "devices", "briges", "linksetup"), ESC (27), then for every field of the row in the
// table's field order the field name, "=", the value and ESC. Integers are written in decimal,
// Booleans as "True" or "False", strings as stored; a null field gives nothing after "=".
//
// Format 1 is the form as it was always written: its readers take a value only as far as it consists
// of Latin and Cyrillic letters (А-Я, а-я), digits, "_", "-", "." and blanks ("/" too on the
// linksetup lines of a ring file, no Cyrillic on briges lines), so any other character cut the value
// there, and an empty value left the field at its default.
//
// Format 2 (written now) keeps that layout and makes every value exact:
//   - a character outside the line's plain set is written as "%" and four hexadecimal digits of its
//     UTF-16 code (a comma is "%002C", "%" itself "%0025"), so a reader of format 1 still gets the
//     plain part, and this reader gets the value back character for character;
//   - a value that is the empty string (not null) is written as a lone "%";
//   - nothing after "=" is null, set as null (format 1 readers left the default);
//   - the first line ends with the pair "n4format=2", which no table has as a field (format 1 readers
//     skip it), and the file ends with the line "end" ESC "lines=" N ESC, N being the number of lines
//     before it, so a file cut short is recognised.
// A file without "n4format" is read as format 1.

// A file that is not read: not of the expected kind, damaged, cut short or unreadable. The message is
// meant for the operator.
class FileRefused : public std::runtime_error
{
public:
    explicit FileRefused(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

// Which file a line belongs to: the plain sets of the two files differ ("/" on linksetup lines).
enum class Dialect
{
    RingFile,
    DeviceFile
};

enum class LineKind
{
    NameRing,
    Devices,
    Briges,
    LinkSetup,
    Other
};

// One value of a row as read: the field it belongs to and its value converted by the field's type
// (bool, qlonglong or QString); a null QVariant stands for null.
struct FieldValue
{
    const rc::db::FieldDef* field = nullptr;
    QVariant value;
};

// One row of a file.
struct FileRow
{
    LineKind kind = LineKind::Other;
    int line = 0; // 1-based line number
    // The row's own code in the file ("id" of a half-set, "kod" of the other rows) when the line's
    // first pair is that field.
    std::optional<qint64> key;
    // The values of the fields the line carries that the table has, in line order, the key excluded.
    QList<FieldValue> values;

    const FieldValue* value(QStringView fieldName) const;
};

struct ConfigFileContents
{
    int format = 1;
    QList<FileRow> rows; // rows of the four kinds, in file order
};

class ConfigFormat
{
public:
    static constexpr int current = 2;
    static const QString formatField; // "n4format"
    static const QString endWord;     // "end"

    static QString word(LineKind kind);
    static LineKind kindOf(QStringView word);
    static const rc::db::TableStructure& structure(LineKind kind);
    // The field that keys the rows of the table ("kod", "id" for Devices).
    static QString keyField(LineKind kind);

    // Characters a format 1 reader takes into a value of such a line.
    static bool isPlain(QChar c, LineKind kind, Dialect dialect);
    // A field name as a format 1 reader accepts it: Latin letters, digits, "_", "-", ".".
    static bool isFieldName(QStringView name);

    // A stored value as written into a line (format 2).
    static QString encode(const QVariant& value, const rc::db::FieldDef& field, LineKind kind,
                          Dialect dialect);
    // The text of a format 2 value (escapes undone); nothing when an escape is malformed. A raw empty
    // value is null and is not passed here.
    static std::optional<QString> decode(QStringView raw);
    // The part of a format 1 value a reader takes: the leading plain characters.
    static QStringView plainPrefix(QStringView raw, LineKind kind, Dialect dialect);
    // A text converted by the field's type: Boolean "True"/"False" (any case, or 1/0), integers in
    // decimal, strings as they are. Nothing when the text is not a value of the type.
    static std::optional<QVariant> convert(QStringView text, rc::db::FieldType type);
};

// Builds a file line by line, in memory.
class ConfigFileWriter
{
public:
    explicit ConfigFileWriter(Dialect dialect);

    // The select list of a table's fields in their order, for the rows passed to addRow.
    static QString selectList(const rc::db::TableStructure& structure);
    // Adds the row the query stands on; its columns are the structure's fields in order.
    void addRow(LineKind kind, const QSqlQuery& row);
    int lineCount() const { return m_lines; }
    // The file's bytes, closed by the end line.
    QByteArray finish();

private:
    Dialect m_dialect;
    QString m_text;
    int m_lines = 0;
};

// Splits a file into rows. `fileName` is only used in the messages. `firstKind` is the kind the first
// line must have; a file whose first line is another one is refused with `wrongKindMessage`.
// Throws FileRefused.
ConfigFileContents readConfigFile(const QByteArray& bytes, Dialect dialect, const QString& fileName,
                                  LineKind firstKind, const QString& wrongKindMessage);

// Reads a whole file (at most maxFileSize bytes). Throws FileRefused.
QByteArray readFileBytes(const QString& path);
// Writes a file atomically: the old file stays whole until the new one is complete. Throws FileRefused.
void writeFileBytes(const QString& path, const QByteArray& bytes);

inline constexpr qint64 maxFileSize = 256LL * 1024 * 1024;

} // namespace rc::files
