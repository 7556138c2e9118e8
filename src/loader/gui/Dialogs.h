/*
 * Declares the loader's three modal dialogs: the upload file list, the access password prompt and
 * the password change sequence. Each holds a MessageService by reference, so that service must
 * outlive the dialog. The password dialogs keep only the file path and read the file themselves.
 */
#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace loader {

class MessageService;

// "Список загружаемых прошивок": the files of the next upload.
class FileListDialog : public QDialog
{
    Q_OBJECT
public:
    FileListDialog(const QStringList& files, MessageService& messages, QWidget* parent = nullptr);
    QStringList files() const;

    static const QString kFilter;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void addFiles();
    void removeSelected();

    MessageService& messages_;
    QListWidget* list_;
};

// The access password window (caption "Сирин").
class PasswordWindow : public QDialog
{
    Q_OBJECT
public:
    PasswordWindow(const QString& passwordFile, MessageService& messages, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    QPushButton* enterButton() const { return enter_; }

private:
    void enter();

    QString path_;
    MessageService& messages_;
    QLineEdit* field_;
    QPushButton* enter_;
};

// "Изменение входного пароля": old password, new password, the new one again.
class PasswordChangeDialog : public QDialog
{
    Q_OBJECT
public:
    enum class State
    {
        // Done is reached only after a successful write. Hiding the dialog always returns it to
        // Old.
        Old = 1,
        New,
        Repeat,
        Done
    };

    PasswordChangeDialog(const QString& passwordFile, MessageService& messages, QWidget* parent = nullptr);
    State state() const { return state_; }
    QLineEdit* prompt() const { return prompt_; }
    QLineEdit* field() const { return field_; }
    QPushButton* enterButton() const { return enter_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void enter();
    void setState(State state);

    QString path_;
    MessageService& messages_;
    State state_ = State::Old;
    // The new password from the New step, kept until the Repeat step compares the second entry
    // with it.
    QString fresh_;
    QLineEdit* prompt_;
    QLineEdit* field_;
    QPushButton* enter_;
};

} // namespace loader
