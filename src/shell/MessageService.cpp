/*
 * Implements the message shorthands and two MessageService back ends. The shorthands go through
 * the virtual show and ask, so each back end decides what a box or question does.
 * ConsoleMessageService writes each message as one line on standard error and gives negative or
 * empty answers. RecordingMessageService stores every box and pops answers, file names and colours
 * from queues that the caller fills in advance.
 */
#include "shell/MessageService.h"

#include <QTextStream>

namespace rc::shell {

void MessageService::error(const QString& text, const QString& caption)
{
    show(text, caption, MessageIcon::Error);
}

void MessageService::warning(const QString& text, const QString& caption)
{
    show(text, caption, MessageIcon::Warning);
}

void MessageService::information(const QString& text, const QString& caption)
{
    show(text, caption, MessageIcon::Information);
}

bool MessageService::confirm(const QString& text, const QString& caption)
{
    // Returns true only for Yes; No, or a closed box, gives false.
    return ask(text, caption, MessageIcon::Question, Buttons::YesNo) == Answer::Yes;
}

namespace {

QString iconName(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Information:
        return QStringLiteral("information");
    case MessageIcon::Warning:
        return QStringLiteral("warning");
    case MessageIcon::Error:
        return QStringLiteral("error");
    case MessageIcon::Question:
        return QStringLiteral("question");
    case MessageIcon::None:
        break;
    }
    // MessageIcon::None, and any value outside the enum, is labelled "message".
    return QStringLiteral("message");
}

void writeToStderr(const QString& line)
{
    QTextStream err(stderr);
    err << line << Qt::endl;
}

Answer negative(Buttons buttons)
{
    // YesNo gives No; YesNoCancel and OkCancel both give Cancel.
    return buttons == Buttons::YesNo ? Answer::No : Answer::Cancel;
}

} // namespace

void ConsoleMessageService::show(const QString& text, const QString& caption, MessageIcon icon)
{
    // Writes a line such as "[error] Caption: text".
    writeToStderr(QStringLiteral("[%1] %2: %3").arg(iconName(icon), caption, text));
}

Answer ConsoleMessageService::ask(const QString& text, const QString& caption, MessageIcon icon,
                                  Buttons buttons)
{
    // The question is printed together with the answer it gets, which is never positive.
    writeToStderr(QStringLiteral("[%1] %2: %3 (answered no)").arg(iconName(icon), caption, text));
    return negative(buttons);
}

QString ConsoleMessageService::openFileName(const QString&, const QString&, const QString&)
{
    return {};
}

QString ConsoleMessageService::saveFileName(const QString&, const QString&, const QString&, const QString&)
{
    return {};
}

std::optional<QColor> ConsoleMessageService::chooseColor(const QColor&)
{
    return std::nullopt;
}

void RecordingMessageService::show(const QString& text, const QString& caption, MessageIcon icon)
{
    // A plain box is recorded with question false; its buttons field keeps the YesNo default.
    shown.append(Shown{text, caption, icon, false, Buttons::YesNo});
    if (onShow)
        onShow(shown.last());
}

Answer RecordingMessageService::ask(const QString& text, const QString& caption, MessageIcon icon,
                                    Buttons buttons)
{
    shown.append(Shown{text, caption, icon, true, buttons});
    if (onShow)
        onShow(shown.last());
    // Each question takes one queued answer; when the queue is empty, defaultAnswer is given.
    Answer answer = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
    // Maps the answer onto the buttons actually offered, for example Ok becomes Yes for a YesNo
    // question. YesNoCancel answers pass through unchanged.
    if (buttons == Buttons::YesNo) {
        if (answer == Answer::Ok)
            answer = Answer::Yes;
        if (answer == Answer::Cancel)
            answer = Answer::No;
    } else if (buttons == Buttons::OkCancel) {
        if (answer == Answer::Yes)
            answer = Answer::Ok;
        if (answer == Answer::No)
            answer = Answer::Cancel;
    }
    return answer;
}

QString RecordingMessageService::openFileName(const QString&, const QString&, const QString&)
{
    // Open and save dialogs take names from the same fileNames queue, in call order.
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

QString RecordingMessageService::saveFileName(const QString&, const QString&, const QString&, const QString&)
{
    return fileNames.isEmpty() ? QString() : fileNames.takeFirst();
}

std::optional<QColor> RecordingMessageService::chooseColor(const QColor&)
{
    if (colors.isEmpty())
        return std::nullopt;
    return colors.takeFirst();
}

QStringList RecordingMessageService::texts() const
{
    // Returns the texts of all recorded boxes and questions, in the order they were shown.
    QStringList result;
    for (const Shown& s : shown)
        result.append(s.text);
    return result;
}

} // namespace rc::shell
