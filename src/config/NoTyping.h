#pragma once

#include <QKeyEvent>
#include <QObject>

namespace rc::config {

// An event filter for combo boxes and spin edits that change only through their lists and spin buttons: it
// swallows typed characters and lets navigation keys through.
class NoTyping : public QObject
{
public:
    using QObject::QObject;
    static void install(QObject* control) { control->installEventFilter(new NoTyping(control)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (!text.isEmpty() && text.at(0).isPrint() && text != QStringLiteral(" "))
                return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace rc::config
