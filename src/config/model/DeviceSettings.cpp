/*
 * Implements the checks and list-editing rules behind the properties window. Marker validates and
 * formats a trace identifier. SyncSources maps codes 1..68 to texts and converts between its
 * ordered code list and the 16 stored fields; edits through append and set refuse a code already
 * used by another entry. DeviceSettings supplies the combo box texts and checks the subnet field.
 */
#include "config/model/DeviceSettings.h"

namespace rc::config {

QString Marker::problem() const
{
    if (isText) {
        if (value.isEmpty() || value.size() > MaxTextLength)
            return QStringLiteral("строка маркера должна содержать от 1 до 15 символов");
        // Only printable ASCII 0x20..0x7e passes, and the double quote is refused as well;
        // display() wraps text markers in double quotes.
        for (QChar c : value)
            if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == u'"')
                return QStringLiteral("строка маркера может содержать только латинские буквы, цифры и знаки "
                                      "без кавычек");
        return QString();
    }
    // A number must be one to three ASCII digits, so "007" passes as 7. "-1" fails the digit test,
    // and "256" fails the MaxNumber test.
    bool digits = !value.isEmpty() && value.size() <= 3;
    for (QChar c : value)
        digits = digits && c >= u'0' && c <= u'9';
    if (!digits || value.toInt() > MaxNumber)
        return QStringLiteral("число маркера должно быть от 0 до 255");
    return QString();
}

QString Marker::display() const
{
    return isText ? QStringLiteral("\"") + value + QStringLiteral("\"") : value;
}

QString SyncSources::text(int code)
{
    static const QStringList fixed = {QStringLiteral("автогенератор"), QStringLiteral("по приему с запада"),
                                      QStringLiteral("по приему с востока"),
                                      QStringLiteral("от приемника хронирующего сигнала внешнего генератора"),
                                      QStringLiteral("управляется байтом установки частоты")};
    if (code >= 1 && code <= 5)
        return fixed.at(code - 1);
    // Each of the three groups holds 21 codes. Code 6 gives i=0 and "C1.1", code 27 gives i=21 and
    // "C2.1", and code 68 gives i=62 and "C3.21".
    if (code >= 6 && code <= CodeCount) {
        const int i = code - 6;
        return QStringLiteral("C%1.%2").arg(i / 21 + 1).arg(i % 21 + 1);
    }
    return QString();
}

int SyncSources::codeOf(const QString& text)
{
    // Searches the 68 texts one by one, so it returns 0 for any unknown text, including an empty
    // one.
    for (int code = 1; code <= CodeCount; ++code)
        if (SyncSources::text(code) == text)
            return code;
    return 0;
}

QStringList SyncSources::allTexts()
{
    QStringList out;
    for (int code = 1; code <= CodeCount; ++code)
        out << text(code);
    return out;
}

SyncSources SyncSources::fromFields(const std::array<int, MaxEntries>& fields)
{
    SyncSources s;
    // Stops at the first code outside 1..68, so valid codes stored after a 0 are ignored.
    for (int code : fields) {
        if (code < 1 || code > CodeCount)
            break;
        s.m_codes.append(code);
    }
    return s;
}

std::array<int, SyncSources::MaxEntries> SyncSources::toFields() const
{
    // The fields start at 0, which fromFields reads as the end of the list; entries beyond 16 are
    // dropped.
    std::array<int, MaxEntries> fields{};
    for (qsizetype i = 0; i < m_codes.size() && i < MaxEntries; ++i)
        fields[static_cast<size_t>(i)] = m_codes.at(i);
    return fields;
}

bool SyncSources::canAppend() const
{
    return m_codes.size() < MaxEntries && (m_codes.isEmpty() || m_codes.last() != 0);
}

bool SyncSources::append(int code)
{
    if (!canAppend() || code < 1 || code > CodeCount || m_codes.contains(code))
        return false;
    m_codes.append(code);
    return true;
}

QList<int> SyncSources::choicesFor(int row) const
{
    QList<int> out;
    for (int code = 1; code <= CodeCount; ++code) {
        bool used = false;
        // The entry at `row` is skipped, so its own current code stays among its choices.
        for (qsizetype i = 0; i < m_codes.size(); ++i)
            if (i != row && m_codes.at(i) == code)
                used = true;
        if (!used)
            out.append(code);
    }
    return out;
}

bool SyncSources::set(int row, int code)
{
    if (row < 0 || row >= m_codes.size())
        return false;
    // Deleting shifts the following entries up by one row, so a caller's row indexes change.
    if (code == 0) {
        remove(row);
        return true;
    }
    // Codes outside 1..68 are also refused, since choicesFor lists only those.
    if (!choicesFor(row).contains(code))
        return false;
    m_codes[row] = code;
    return true;
}

void SyncSources::remove(int row)
{
    if (row >= 0 && row < m_codes.size())
        m_codes.removeAt(row);
}

bool SyncSources::moveUp(int row)
{
    if (row <= 0 || row >= m_codes.size())
        return false;
    m_codes.swapItemsAt(row, row - 1);
    return true;
}

bool SyncSources::moveDown(int row)
{
    if (row < 0 || row + 1 >= m_codes.size())
        return false;
    m_codes.swapItemsAt(row, row + 1);
    return true;
}

QStringList DeviceSettings::ethmItems()
{
    return {QStringLiteral("Автоматический выбор режима"), QStringLiteral("Прием с запада"),
            QStringLiteral("Прием с востока"),
            QStringLiteral("Прием с запада, ретрансляция с запада на восток")};
}

QStringList DeviceSettings::ethdItems()
{
    return {QStringLiteral("DCCR"), QStringLiteral("E1")};
}

QStringList DeviceSettings::dccItems()
{
    return {QStringLiteral("включен"), QStringLiteral("блокировка"), QStringLiteral("прозрачный режим"),
            QStringLiteral("блокировка+прозрачный режим")};
}

QStringList DeviceSettings::slPlateItems()
{
    return {QStringLiteral("не используется"), QStringLiteral("Абонентский комплект"),
            QStringLiteral("Станционный комплект"), QStringLiteral("Первый канал тональной частоты"),
            QStringLiteral("Второй канал тональной частоты")};
}

bool DeviceSettings::subnetValid() const
{
    // An empty field is valid; subnetValue stores it as 0.
    if (subnet.isEmpty())
        return true;
    if (subnet.size() > 3)
        return false;
    for (QChar c : subnet)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return false;
    // Three ASCII digits give at most 999, so only the upper bound can fail, e.g. "300".
    const int n = subnet.toInt();
    return n >= 0 && n <= 255;
}

int DeviceSettings::subnetValue() const
{
    return subnet.isEmpty() ? 0 : subnet.toInt();
}

} // namespace rc::config
