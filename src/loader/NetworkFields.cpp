/*
 * Converts between the twelve octet text fields of the network editor and NetworkParameters, and
 * trims a field while it is typed. checkNetworkFields parses the fields through octet and stops at
 * the first bad one. networkFields writes the fields in the shown order, which is the order
 * checkNetworkFields reads back.
 */
#include "loader/NetworkFields.h"

#include "loader/Texts.h"

namespace loader {

namespace {

// Takes one to three ASCII digits after trimming blanks, so "007" gives 7, while "+7", "-1" and
// "1.0" fail; value is written only on success.
bool octet(const QString& field, quint8& value)
{
    const QString t = field.trimmed();
    if (t.isEmpty() || t.size() > 3)
        return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int v = t.toInt();
    if (v > 255)
        return false;
    value = quint8(v);
    return true;
}

} // namespace

NetworkFieldsCheck checkNetworkFields(const QStringList& shown)
{
    NetworkFieldsCheck check;
    if (shown.size() != 12) {
        check.error = text::kBadIp;
        return check;
    }
    struct Group
    {
        int first;
        Octets* target;
        const QString* error;
    };
    // first is each group's start in the shown order (IP 0-3, mask 4-7, gateway 8-11), so listing
    // gateway before mask makes its error win when both are bad.
    const Group groups[] = {
        {0, &check.parameters.ip, &text::kBadIp},
        {8, &check.parameters.gateway, &text::kBadGateway},
        {4, &check.parameters.mask, &text::kBadMask},
    };
    for (const Group& g : groups) {
        for (int i = 0; i < 4; ++i) {
            if (!octet(shown[g.first + i], (*g.target)[size_t(i)])) {
                check.error = *g.error;
                return check;
            }
        }
    }
    check.ok = true;
    return check;
}

QStringList networkFields(const NetworkParameters& p)
{
    QStringList out;
    for (const Octets* part : {&p.ip, &p.mask, &p.gateway})
        for (quint8 b : *part)
            out.append(QString::number(b));
    return out;
}

bool editOctetField(QString& text)
{
    if (!text.isEmpty() && (text.back() < QLatin1Char('0') || text.back() > QLatin1Char('9')))
        text.chop(1);
    // Blanks are not counted, so " 12" keeps the focus while "123" moves it on.
    int significant = 0;
    for (QChar c : text)
        if (!c.isSpace())
            ++significant;
    return significant > 2;
}

} // namespace loader
