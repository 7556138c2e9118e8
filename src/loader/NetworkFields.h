#pragma once

#include "loader/Protocol.h"

#include <QString>
#include <QStringList>

namespace loader {

// The twelve octet fields of the working-parameters editor, in the order they are shown:
// IP 1-4, mask 1-4, gateway 1-4.
struct NetworkFieldsCheck
{
    bool ok = false;
    NetworkParameters parameters;
    QString error; // the message for the first invalid field
};

// Checks IP, then gateway, then mask; a field must hold one to three digits and at most 255.
NetworkFieldsCheck checkNetworkFields(const QStringList& shownOrder);

// The twelve fields as text in the shown order, from parameters.
QStringList networkFields(const NetworkParameters& p);

// After a change of an octet field: drops a last character that is not a digit; true when the field
// then holds more than two characters (ignoring blanks) and the focus moves on.
bool editOctetField(QString& text);

} // namespace loader
