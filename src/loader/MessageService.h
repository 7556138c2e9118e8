#pragma once

#include <QString>
#include <QStringList>

namespace loader {

// Every message box, question and file dialog of the loader goes through this service, so that the
// window shows real dialogs, the command line prints them and tests answer them.
class MessageService
{
public:
    enum class Icon
    {
        Information,
        Warning,
        Error
    };

    virtual ~MessageService() = default;
    virtual void show(Icon icon, const QString& caption, const QString& text) = 0;
    // A Yes/No question; true for Yes.
    virtual bool ask(const QString& caption, const QString& text) = 0;
    virtual QStringList chooseFiles(const QString& caption, const QString& filter)
    {
        Q_UNUSED(caption)
        Q_UNUSED(filter)
        return {};
    }
};

} // namespace loader
