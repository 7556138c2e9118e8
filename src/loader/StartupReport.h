#pragma once

#include "loader/LogBuffer.h"

#include <QByteArrayView>
#include <QList>

namespace loader {

// The log entries for a start-up status of a module (byte 9 = module type, byte 10 = status).
QList<LogEntry> startupReport(int moduleType, int status);

// The status that tells the control program has started.
inline constexpr int kControlProgramStarted = 7;

// A text sent by the board (Windows-1251, ended by a zero byte, at most 80 bytes).
QString boardText(QByteArrayView bytes);

} // namespace loader
