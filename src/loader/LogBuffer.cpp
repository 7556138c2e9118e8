/*
 * Builds log lines; an append into an empty buffer starts a line.
 */
#include "loader/LogBuffer.h"

namespace loader {

void LogBuffer::add(const QString& text, int mode)
{
    if (logStartsLine(mode) || lines_.isEmpty())
        lines_.append(text);
    else
        lines_.last().append(text);
}

} // namespace loader
