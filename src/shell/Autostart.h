#pragma once

#include <QString>

namespace rc::shell {

// Starting the control centre with the desktop session: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/ringcenter.desktop" that runs the program by its full path.
class Autostart
{
public:
    static QString fileName() { return QStringLiteral("ringcenter.desktop"); }
    // The entry's full path (under $XDG_CONFIG_HOME, by default ~/.config).
    static QString entryPath();
    static bool isEnabled();
    // Writes the entry for the program; false with *error set when it cannot be written.
    static bool enable(const QString& programPath, QString* error = nullptr);
    // Removes the entry (nothing to do when there is none); false with *error set when it stays.
    static bool disable(QString* error = nullptr);
    // The entry's text for a program.
    static QByteArray entryText(const QString& programPath);
};

} // namespace rc::shell
