#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace rc::shell {

// Icon of a message box.
enum class MessageIcon
{
    None,
    Information,
    Warning,
    Error,
    Question
};

// Button sets of a question.
enum class Buttons
{
    YesNo,
    YesNoCancel,
    OkCancel
};

// The button the operator pressed.
enum class Answer
{
    Yes,
    No,
    Ok,
    Cancel
};

// Every message box, question, file and colour dialog of the program goes through this interface,
// so that windows never call QMessageBox/QFileDialog themselves and tests can read what was shown
// and answer questions. Windows get the service from their owner (see ShellContext); the program
// installs WidgetMessageService, tests RecordingMessageService.
class MessageService
{
public:
    virtual ~MessageService() = default;

    // A box with the text, the caption, the icon and one "OK" button; returns when it is closed.
    virtual void show(const QString& text, const QString& caption, MessageIcon icon) = 0;

    // A question; returns the button pressed (closing the box counts as No, resp. Cancel). The
    // negative button is the default, so a question that deletes or ends something is never
    // confirmed by Enter alone.
    virtual Answer ask(const QString& text, const QString& caption, MessageIcon icon = MessageIcon::Question,
                       Buttons buttons = Buttons::YesNo) = 0;

    // File dialogs; an empty result means the operator cancelled. `filter` uses Qt's
    // "Описание (*.ext)" form; `defaultSuffix` is appended when the typed name has none.
    virtual QString openFileName(const QString& caption, const QString& directory, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& directory, const QString& filter,
                                 const QString& defaultSuffix = {}) = 0;

    // A save dialog that does not ask about replacing an existing file: the caller asks its own
    // question. By default the same as saveFileName.
    virtual QString saveFileNameUnconfirmed(const QString& caption, const QString& directory,
                                            const QString& filter, const QString& defaultSuffix = {})
    {
        return saveFileName(caption, directory, filter, defaultSuffix);
    }

    // The standard colour dialog preset to `initial`; nothing when cancelled.
    virtual std::optional<QColor> chooseColor(const QColor& initial) = 0;

    // Shorthands.
    void error(const QString& text, const QString& caption);
    void warning(const QString& text, const QString& caption);
    void information(const QString& text, const QString& caption);
    // Yes/No question with the question icon; true on Yes.
    bool confirm(const QString& text, const QString& caption);
};

// Writes every message to standard error and answers every question with its negative button
// (No, resp. Cancel); file and colour dialogs are cancelled. Used where no human can see a window
// (the offscreen platform), so the program never blocks on an invisible box.
class ConsoleMessageService : public MessageService
{
public:
    void show(const QString& text, const QString& caption, MessageIcon icon) override;
    Answer ask(const QString& text, const QString& caption, MessageIcon icon, Buttons buttons) override;
    QString openFileName(const QString& caption, const QString& directory, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;
};

// Records what was shown and answers from prepared queues, for tests.
class RecordingMessageService : public MessageService
{
public:
    struct Shown
    {
        QString text;
        QString caption;
        MessageIcon icon = MessageIcon::None;
        bool question = false;
        Buttons buttons = Buttons::YesNo;
    };

    void show(const QString& text, const QString& caption, MessageIcon icon) override;
    Answer ask(const QString& text, const QString& caption, MessageIcon icon, Buttons buttons) override;
    QString openFileName(const QString& caption, const QString& directory, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& directory, const QString& filter,
                         const QString& defaultSuffix) override;
    std::optional<QColor> chooseColor(const QColor& initial) override;

    // Everything shown so far, in order (questions included).
    QList<Shown> shown;
    // Answers given to the next questions, first first; when empty, `defaultAnswer` is given
    // (Yes/No questions map Ok to Yes and Cancel to No).
    QList<Answer> answers;
    Answer defaultAnswer = Answer::No;
    // Names returned by the next file dialogs; empty queue = cancelled.
    QStringList fileNames;
    // Colours returned by the next colour dialogs; empty queue = cancelled.
    QList<QColor> colors;
    // Called for every box after it has been recorded (for example to act while "modal").
    std::function<void(const Shown&)> onShow;

    QStringList texts() const;
    QString lastText() const { return shown.isEmpty() ? QString() : shown.last().text; }
    void clear() { shown.clear(); }
};

} // namespace rc::shell
