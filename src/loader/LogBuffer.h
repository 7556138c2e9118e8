#pragma once

#include <QString>
#include <QStringList>

namespace loader {

// Log modes: 0 and 1 start a new line, 2 and 3 append to the last line.
enum LogMode
{
    LogNew = 0,
    LogLine = 1,
    LogAppend = 2,
    LogAppendMore = 3
};

inline bool logStartsLine(int mode)
{
    return mode == LogNew || mode == LogLine;
}

// The lines of "Статусная информация", built the way the window builds them.
class LogBuffer
{
public:
    void add(const QString& text, int mode);
    void clear() { lines_.clear(); }
    const QStringList& lines() const { return lines_; }

private:
    QStringList lines_;
};

struct LogEntry
{
    QString text;
    int mode = LogLine;
    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

} // namespace loader
