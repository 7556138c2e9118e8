/*
 * Turns table rows into the ring and device file lines and back. ConfigFormat holds the rules for
 * each line kind: its word, table structure, key field and the characters a format 1 reader keeps.
 * Its encode, decode, plainPrefix and convert methods move single values between stored and
 * written form. ConfigFileWriter collects lines in one QString, adds the format pair to the first
 * row and, in finish, the counting end line, then encodes the text to code page 1251.
 * readConfigFile decodes the bytes, splits them into numbered lines, and checks the first kind,
 * the closing line break, the format number and the end count. It then reads every pair into
 * FileRows, exactly for format 2 and by plain prefix for format 1. readFileBytes and
 * writeFileBytes turn any I/O failure into FileRefused.
 */
#include "ring/files/ConfigFile.h"

#include "ring/files/Cp1251.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <cmath>

namespace rc::files {

using rc::db::FieldDef;
using rc::db::FieldType;
using rc::db::Schema;
using rc::db::TableStructure;

namespace {

// Separates the line word from the pairs and closes every pair, the last one too, so a whole line
// always ends with it.
constexpr QChar esc(u'\x1b');
// Starts a four-digit hexadecimal escape; standing alone as a whole value, it is the empty string.
constexpr QChar escapeMark(u'%');

QString damaged(const QString& fileName, int line, const QString& reason)
{
    return QStringLiteral("Файл \"%1\" повреждён (строка %2: %3).").arg(fileName).arg(line).arg(reason);
}

QString cutShort(const QString& fileName)
{
    return QStringLiteral("Файл \"%1\" записан не полностью.").arg(fileName);
}

bool isIntegral(FieldType type)
{
    switch (type) {
    case FieldType::Int8:
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Word32:
    case FieldType::AutoInc:
        return true;
    default:
        return false;
    }
}

// Gives 0 to 15 for a hexadecimal digit in either case, and -1 for anything else, which decode
// treats as a malformed escape.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// One line split at its separators, with its number.
struct SplitLine
{
    // Counts every line of the file, empty ones too, so the numbers in messages match the lines in
    // an editor.
    int number = 0;
    // A view into the decoded text with the CR removed; it is valid only while that text lives.
    QStringView text;
};

} // namespace

// The message is stored as UTF-8 through toStdString, which is why message() reads what() back
// with fromUtf8.
FileRefused::FileRefused(const QString& message)
    : std::runtime_error(message.toStdString())
{}

// A linear, case-insensitive search that returns the first match, or nullptr when absent; the key
// field is never among the values.
const FieldValue* FileRow::value(QStringView fieldName) const
{
    for (const FieldValue& v : values)
        if (QStringView(v.field->name).compare(fieldName, Qt::CaseInsensitive) == 0)
            return &v;
    return nullptr;
}

const QString ConfigFormat::formatField = QStringLiteral("n4format");
const QString ConfigFormat::endWord = QStringLiteral("end");

// Other has no word and gives an empty string.
QString ConfigFormat::word(LineKind kind)
{
    switch (kind) {
    case LineKind::NameRing:
        return QStringLiteral("namering");
    case LineKind::Devices:
        return QStringLiteral("devices");
    case LineKind::Briges:
        return QStringLiteral("briges");
    case LineKind::LinkSetup:
        return QStringLiteral("linksetup");
    case LineKind::Other:
        break;
    }
    return {};
}

LineKind ConfigFormat::kindOf(QStringView word)
{
    // The comparison is case-sensitive, so a line starting with "Devices" counts as Other and is
    // skipped by the reader.
    for (LineKind kind : {LineKind::NameRing, LineKind::Devices, LineKind::Briges, LineKind::LinkSetup})
        if (word == ConfigFormat::word(kind))
            return kind;
    return LineKind::Other;
}

// LinkSetup and Other both fall through to the LinkSetup structure.
const TableStructure& ConfigFormat::structure(LineKind kind)
{
    switch (kind) {
    case LineKind::NameRing:
        return Schema::structure(rc::db::Family::NameRing);
    case LineKind::Devices:
        return Schema::structure(rc::db::Family::Devices);
    case LineKind::Briges:
        return Schema::structure(rc::db::Family::Briges);
    case LineKind::LinkSetup:
    case LineKind::Other:
        break;
    }
    return Schema::structure(rc::db::Family::LinkSetup);
}

QString ConfigFormat::keyField(LineKind kind)
{
    return kind == LineKind::Devices ? QStringLiteral("id") : QStringLiteral("kod");
}

bool ConfigFormat::isPlain(QChar c, LineKind kind, Dialect dialect)
{
    const char16_t u = c.unicode();
    if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
        u == u'-' || u == u'.' || u == u' ')
        return true;
    // Ё (0x0401) and ё (0x0451) lie outside this range, so they are written as escapes.
    if (u >= 0x0410 && u <= 0x044F) // А-Я, а-я
        return kind != LineKind::Briges;
    // A slash is plain only on linksetup lines of a ring file; on device file lines it is escaped.
    if (u == u'/')
        return kind == LineKind::LinkSetup && dialect == Dialect::RingFile;
    return false;
}

bool ConfigFormat::isFieldName(QStringView name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
              u == u'-' || u == u'.'))
            return false;
    }
    return true;
}

QString ConfigFormat::encode(const QVariant& value, const FieldDef& field, LineKind kind, Dialect dialect)
{
    // Null gives nothing after "=", which a format 2 reader reads back as null.
    if (value.isNull())
        return {};
    QString text;
    const int type = value.typeId();
    // Bool counts as numeric, so a Bool value in an integer field is written as 1 or 0.
    const bool numeric = type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong ||
                         type == QMetaType::ULongLong || type == QMetaType::Bool;
    // A string value in a Boolean field goes through QVariant::toBool and is written as "True" or
    // "False".
    if (field.type == FieldType::Boolean && (numeric || type == QMetaType::QString)) {
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    } else if (isIntegral(field.type) && numeric) {
        return QString::number(value.toLongLong());
    } else if (isIntegral(field.type) && type == QMetaType::Double &&
               std::floor(value.toDouble()) == value.toDouble()) {
        return QString::number(qint64(value.toDouble()));
    } else {
        text = value.toString();
    }
    // The lone mark keeps the empty string apart from null, which gives nothing at all.
    if (text.isEmpty())
        return QString(escapeMark);
    QString out;
    out.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (isPlain(c, kind, dialect)) {
            out += c;
        } else {
            out += escapeMark;
            // One escape per UTF-16 unit, in uppercase hex: a comma (0x2C) becomes "%002C"; a
            // surrogate pair gives two escapes.
            out += QStringLiteral("%1").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

std::optional<QString> ConfigFormat::decode(QStringView raw)
{
    // The lone mark written by encode for the empty string.
    if (raw.size() == 1 && raw.front() == escapeMark)
        return QString(QLatin1String(""));
    // With no mark there is nothing to undo, and the raw text is the value.
    if (!raw.contains(escapeMark))
        return raw.toString();
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != escapeMark) {
            out += raw[i];
            continue;
        }
        // Needs four characters after the mark: for "%002" the size is 4 and i is 0, so 4 >= 4 and
        // the value is rejected.
        if (i + 4 >= raw.size())
            return std::nullopt;
        int code = 0;
        for (qsizetype k = 1; k <= 4; ++k) {
            const int digit = hexDigit(raw[i + k]);
            if (digit < 0)
                return std::nullopt;
            code = code * 16 + digit;
        }
        // Four hex digits reach at most 0xFFFF, so the code always fits one UTF-16 unit.
        out += QChar(char16_t(code));
        // Skips the four digits; the loop increment then moves past the last one.
        i += 4;
    }
    return out;
}

QStringView ConfigFormat::plainPrefix(QStringView raw, LineKind kind, Dialect dialect)
{
    qsizetype n = 0;
    // Stops at the first character a format 1 reader would not keep: "ab,c" gives "ab".
    while (n < raw.size() && isPlain(raw[n], kind, dialect))
        ++n;
    return raw.left(n);
}

std::optional<QVariant> ConfigFormat::convert(QStringView text, FieldType type)
{
    if (type == FieldType::Boolean) {
        // Booleans accept true or false in any case, or 1 or 0; anything else does not fit the
        // field.
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1"))
            return QVariant(true);
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0"))
            return QVariant(false);
        return std::nullopt;
    }
    if (isIntegral(type)) {
        bool ok = false;
        // Base 10 only; text that is not a number, or is out of range for qlonglong, makes ok
        // false.
        const qlonglong n = text.toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return QVariant(n);
    }
    // Every other field type keeps the text unchanged.
    return QVariant(text.toString());
}

// --- writing -------------------------------------------------------------------------------------

ConfigFileWriter::ConfigFileWriter(Dialect dialect)
    : m_dialect(dialect)
{}

QString ConfigFileWriter::selectList(const TableStructure& structure)
{
    QStringList names;
    // Quoted names in structure order; addRow reads the query's columns by the same positions.
    for (const FieldDef& f : structure.fields)
        names << Schema::quoteIdentifier(f.name);
    return names.join(QLatin1Char(','));
}

void ConfigFileWriter::addRow(LineKind kind, const QSqlQuery& row)
{
    const TableStructure& structure = ConfigFormat::structure(kind);
    m_text += ConfigFormat::word(kind);
    m_text += esc;
    for (qsizetype i = 0; i < structure.fields.size(); ++i) {
        const FieldDef& field = structure.fields.at(i);
        m_text += field.name;
        m_text += QLatin1Char('=');
        // The columns are read by position, so the query must select with selectList of the same
        // structure.
        m_text += ConfigFormat::encode(row.value(int(i)), field, kind, m_dialect);
        m_text += esc;
    }
    // The format pair goes only onto the first line, after its fields; readConfigFile looks for it
    // only there.
    if (m_lines == 0) {
        m_text += ConfigFormat::formatField + QLatin1Char('=') + QString::number(ConfigFormat::current);
        m_text += esc;
    }
    // Every line, the last one included, ends with CR LF, which the reader requires.
    m_text += QLatin1String("\r\n");
    ++m_lines;
}

QByteArray ConfigFileWriter::finish()
{
    // Three rows, for example, give the line "end", ESC, "lines=3", ESC and CR LF.
    m_text += ConfigFormat::endWord;
    m_text += esc;
    m_text += QStringLiteral("lines=%1").arg(m_lines);
    m_text += esc;
    m_text += QLatin1String("\r\n");
    return Cp1251::encode(m_text);
}

// --- reading -------------------------------------------------------------------------------------

ConfigFileContents readConfigFile(const QByteArray& bytes, Dialect dialect, const QString& fileName,
                                  LineKind firstKind, const QString& wrongKindMessage)
{
    const QString text = Cp1251::decode(bytes);
    QList<SplitLine> lines;
    // Tracks only non-empty lines, so blank lines after the last row do not make the file look cut
    // short.
    bool lastTerminated = true;
    {
        int number = 0;
        qsizetype start = 0;
        while (start < text.size()) {
            // Splits at LF and strips one CR, so lines ended by LF alone are read as well.
            qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            const bool terminated = end >= 0;
            if (!terminated)
                end = text.size();
            ++number;
            QStringView line = QStringView(text).mid(start, end - start);
            if (line.endsWith(u'\r'))
                line.chop(1);
            // Empty lines are skipped but still counted in the numbering.
            if (!line.isEmpty()) {
                lines.append({number, line});
                lastTerminated = terminated;
            }
            // After a final LF, start equals the size and the loop ends without an empty last
            // piece.
            start = end + 1;
        }
    }
    // The word is the text before the first ESC, or the whole line when there is none.
    auto wordOf = [](QStringView line) {
        const qsizetype sep = line.indexOf(esc);
        return sep < 0 ? line : line.left(sep);
    };
    // An empty file and a file starting with another kind get the same message.
    if (lines.isEmpty() || ConfigFormat::kindOf(wordOf(lines.first().text)) != firstKind)
        throw FileRefused(wrongKindMessage);
    // Every line ends with CR LF, the last one too.
    if (!lastTerminated)
        throw FileRefused(cutShort(fileName));

    ConfigFileContents contents;
    // The format is named by a pair of the first line.
    for (QStringView piece : lines.first().text.split(esc)) {
        const qsizetype eq = piece.indexOf(u'=');
        // eq > 0 requires a non-empty name; when the pair is repeated, the last one wins, and
        // without it the format stays 1.
        if (eq > 0 && piece.left(eq).compare(ConfigFormat::formatField, Qt::CaseInsensitive) == 0) {
            bool ok = false;
            contents.format = piece.mid(eq + 1).toInt(&ok);
            if (!ok || contents.format < 1)
                throw FileRefused(
                    damaged(fileName, lines.first().number, QStringLiteral("неверный номер формата")));
        }
    }
    // A newer format is refused instead of being read with older rules.
    if (contents.format > ConfigFormat::current)
        throw FileRefused(QStringLiteral("Файл \"%1\" записан более новой версией программы (формат %2).")
                              .arg(fileName)
                              .arg(contents.format));
    const bool exact = contents.format >= 2;

    if (exact) {
        // The end line closes the file and counts the lines before it.
        const SplitLine& last = lines.last();
        // lines still holds the end line, so its count must equal lines.size() - 1; it is removed
        // afterwards so the row loop never sees it.
        const QList<QStringView> pieces = last.text.split(esc);
        if (pieces.size() < 2 || pieces.first() != ConfigFormat::endWord)
            throw FileRefused(cutShort(fileName));
        bool ok = false;
        int count = -1;
        // The last "lines=" piece wins; without one, ok stays false and the file counts as cut
        // short.
        for (QStringView piece : pieces.mid(1))
            if (piece.startsWith(u"lines="))
                count = piece.mid(6).toInt(&ok);
        if (!ok || count != lines.size() - 1)
            throw FileRefused(cutShort(fileName));
        lines.removeLast();
    }

    // The fields of the last line of each kind by position: the lines of one table name their fields
    // in the same order, so a name is looked up in the structure only when it changes.
    QHash<int, std::pair<QList<QStringView>, QList<const FieldDef*>>> lastFields;
    for (const SplitLine& line : std::as_const(lines)) {
        const QList<QStringView> pieces = line.text.split(esc);
        const LineKind kind = ConfigFormat::kindOf(pieces.first());
        if (kind == LineKind::Other) {
            // The real end line was removed above, so in format 2 an end word here is a line after
            // the end.
            if (exact && pieces.first() == ConfigFormat::endWord)
                throw FileRefused(damaged(fileName, line.number, QStringLiteral("строка после конца файла")));
            continue; // lines of other kinds are not read
        }
        // Every pair is closed by a separator: a line that stops inside a pair was cut.
        if (pieces.size() < 2 || !pieces.last().isEmpty()) {
            // A bad last line means the file was cut; a bad earlier line means it is damaged.
            if (&line == &lines.last())
                throw FileRefused(cutShort(fileName));
            throw FileRefused(
                damaged(fileName, line.number, QStringLiteral("строка не закончена разделителем")));
        }
        const TableStructure& structure = ConfigFormat::structure(kind);
        const QString keyName = ConfigFormat::keyField(kind);
        // A reference into the hash, kept for the next line of this kind; the cached names are
        // views into text, which outlives the loop.
        auto& [knownNames, knownFields] = lastFields[int(kind)];
        knownNames.resize(pieces.size());
        knownFields.resize(pieces.size());
        FileRow row;
        row.kind = kind;
        row.line = line.number;
        row.values.reserve(pieces.size() - 2);
        bool skipLine = false;
        // Piece 0 is the word, and the last piece is the empty text after the closing ESC.
        for (qsizetype p = 1; p + 1 < pieces.size(); ++p) {
            const QStringView piece = pieces[p];
            const qsizetype eq = piece.indexOf(u'=');
            const QStringView name = eq < 0 ? QStringView() : piece.left(eq);
            const bool first = p == 1;
            // Format 2 refuses a malformed pair; format 1 skips it and drops the whole line when
            // it is the first pair, except on namering and briges lines.
            if (eq < 0 || !ConfigFormat::isFieldName(name)) {
                if (exact)
                    throw FileRefused(
                        damaged(fileName, line.number,
                                QStringLiteral("неверная пара \"%1\"").arg(piece.left(40).toString())));
                if (first && kind != LineKind::NameRing && kind != LineKind::Briges)
                    skipLine = true;
                continue;
            }
            const FieldDef* field = nullptr;
            // A cache hit needs the same name at the same position as in the previous line of this
            // kind; a missing field is cached as nullptr too.
            if (!knownNames[p].isNull() && knownNames[p] == name) {
                field = knownFields[p];
            } else {
                field = structure.field(name);
                knownNames[p] = name;
                knownFields[p] = field;
            }
            if (!field) {
                // A field this program does not have (another schema): ignored. A half-set or
                // link-setup line whose first pair is no field is not read at all.
                if (first && (kind == LineKind::Devices || kind == LineKind::LinkSetup))
                    skipLine = true;
                continue;
            }
            const QStringView raw = piece.mid(eq + 1);
            QVariant value;
            // An empty raw value leaves the QVariant null.
            if (exact) {
                if (!raw.isEmpty()) {
                    std::optional<QString> decoded;
                    // Only values with a mark are decoded; the others are converted as they stand.
                    if (raw.contains(u'%')) {
                        decoded = ConfigFormat::decode(raw);
                        if (!decoded)
                            throw FileRefused(
                                damaged(fileName, line.number,
                                        QStringLiteral("неверная запись значения поля %1").arg(field->name)));
                    }
                    const QStringView valueText = decoded ? QStringView(*decoded) : raw;
                    const std::optional<QVariant> converted = ConfigFormat::convert(valueText, field->type);
                    if (!converted)
                        throw FileRefused(damaged(fileName, line.number,
                                                  QStringLiteral("значение \"%1\" не подходит полю %2")
                                                      .arg(valueText.left(40).toString(), field->name)));
                    value = *converted;
                }
            } else {
                // As the program always read it: the plain part only; an empty one leaves the default.
                const QStringView plain = ConfigFormat::plainPrefix(raw, kind, dialect);
                if (plain.isEmpty())
                    continue;
                const std::optional<QVariant> converted = ConfigFormat::convert(plain, field->type);
                if (!converted)
                    continue;
                value = *converted;
            }
            // The key field never goes into values; it sets the key only when it is the first pair
            // and not null.
            if (field->name.compare(keyName, Qt::CaseInsensitive) == 0) {
                if (first && !value.isNull())
                    row.key = value.toLongLong();
                continue;
            }
            row.values.append({field, value});
        }
        // A dropped line still goes through all its pairs, but its row is discarded.
        if (!skipLine)
            contents.rows.append(std::move(row));
    }
    // Rows can be empty when every line was skipped, and the first kept row must still be of the
    // expected kind.
    if (contents.rows.isEmpty() || contents.rows.first().kind != firstKind)
        throw FileRefused(wrongKindMessage);
    return contents;
}

QByteArray readFileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileRefused(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                              .arg(QFileInfo(path).fileName(), file.errorString()));
    // The size is checked before reading, so a file over 256 MiB is never loaded.
    if (file.size() > maxFileSize)
        throw FileRefused(QStringLiteral("Файл \"%1\" слишком велик для файла конфигурации.")
                              .arg(QFileInfo(path).fileName()));
    const QByteArray bytes = file.readAll();
    // readAll gives no error of its own, so the device's error state is checked after it.
    if (file.error() != QFileDevice::NoError)
        throw FileRefused(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                              .arg(QFileInfo(path).fileName(), file.errorString()));
    return bytes;
}

void writeFileBytes(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file that commit puts in place; the checks stop at the first
    // failure, so a short write is never committed.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw FileRefused(QStringLiteral("Не удалось записать файл \"%1\": %2")
                              .arg(QFileInfo(path).fileName(), file.errorString()));
}

} // namespace rc::files
