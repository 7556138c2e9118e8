#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace rc::link {

// The terminal log "trm.txt": the lines received on the link, appended while the terminal window's
// "Запись в текстовый файл с терминала" is checked.
//
// A half-set ends each line with ESC and one more character: ESC ends the line collected so far, and the
// character after it writes that line to the file and is itself dropped. Each line is written without a
// terminator of its own, preceded by CR LF unless the file is empty. Each connection attempt writes a line
// of 55 "*". Lines are written as received (bytes).
class TerminalLog
{
public:
    static QString fileName() { return QStringLiteral("trm.txt"); }
    // A line longer than this is written in pieces of this size.
    static constexpr qsizetype MaxLine = 1 << 20;

    explicit TerminalLog(QString path = fileName());

    const QString& path() const { return m_path; }
    bool isEnabled() const { return m_enabled; }
    // Switching off closes the file; the line being collected is kept for when it is switched on again.
    void setEnabled(bool enabled);

    // Received bytes, in order.
    void feed(QByteArrayView bytes);
    // A connection attempt.
    void markAttempt();
    // Whether writing failed (the log goes on trying with each line).
    const QString& lastError() const { return m_lastError; }

private:
    void writeLine(QByteArrayView line);

    QString m_path;
    QFile m_file;
    QByteArray m_line;
    bool m_enabled = false;
    bool m_afterEsc = false;
    QString m_lastError;
};

} // namespace rc::link
