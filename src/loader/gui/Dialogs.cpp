/*
 * Implements three modal dialogs that report every problem through the MessageService they are
 * given. FileListDialog edits a list of file paths and hands it back through files() after the
 * dialog is accepted. PasswordWindow reads the password file again on each Enter press, so the
 * current file decides. PasswordChangeDialog is a small state machine driven by its one Enter
 * button: setState changes the prompt and clears the field, enter() checks the current step and
 * moves on, and hideEvent returns it to the first step.
 */
#include "loader/gui/Dialogs.h"

#include "loader/MessageService.h"
#include "loader/PasswordFile.h"
#include "loader/Texts.h"
#include "loader/gui/Appearance.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace loader {

namespace {

const QString kCannotOpenPasswordFile = QStringLiteral("Не могу открыть файл data.dll в текущей директории.");
const QString kDamagedPasswordFile = QStringLiteral("Файл data.dll поврежден.");
const QString kPasswordCaption = QStringLiteral("Ввод пароля");
const QString kConfirmCaption = QStringLiteral("Подтверждение пароля");

// Reads the password file, telling the user when it cannot be used.
bool readPasswordFile(const QString& path, MessageService& messages, PasswordFile& file)
{
    switch (PasswordFile::read(path, file)) {
    case PasswordFile::Status::CannotOpen:
        messages.show(MessageService::Icon::Error, text::kErrorCaption, kCannotOpenPasswordFile);
        return false;
    case PasswordFile::Status::Damaged:
        messages.show(MessageService::Icon::Error, text::kErrorCaption, kDamagedPasswordFile);
        return false;
    case PasswordFile::Status::Ok:
        break;
    }
    return true;
}

} // namespace

// The file dialog shows the name alone, "Файлы конфигурации (*.mem, *.rbf)"; the patterns after it match
// both cases.
const QString FileListDialog::kFilter =
    QStringLiteral("Файлы конфигурации (*.mem, *.rbf) (*.RBF *.MEM *.rbf *.mem)");

FileListDialog::FileListDialog(const QStringList& files, MessageService& messages, QWidget* parent)
    : QDialog(parent)
    , messages_(messages)
    , list_(new QListWidget(this))
{
    setWindowTitle(QStringLiteral("Список загружаемых прошивок"));
    list_->setObjectName(QStringLiteral("fileList"));
    // Extended selection lets one removal take several rows at once.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->addItems(files);
    // The filter catches keys sent to the list itself; see eventFilter.
    list_->installEventFilter(this);
    auto* add = new QPushButton(QStringLiteral("Добавить"), this);
    add->setObjectName(QStringLiteral("addButton"));
    auto* remove = new QPushButton(QStringLiteral("Удалить"), this);
    remove->setObjectName(QStringLiteral("removeButton"));
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(add, &QPushButton::clicked, this, &FileListDialog::addFiles);
    connect(remove, &QPushButton::clicked, this, &FileListDialog::removeSelected);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    // At least 560 pixels wide, or wider when the caption needs more room to show whole.
    resize(qMax(560, captionWidth(windowTitle())), 320);
}

// Returns the paths in list order. Nothing here drops duplicates, so a file added twice appears
// twice.
QStringList FileListDialog::files() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        out.append(list_->item(i)->text());
    return out;
}

bool FileListDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Backspace and the period key remove the selection. Returning true consumes the key, so
        // the list does not also handle it.
        if (key == Qt::Key_Backspace || key == Qt::Key_Period) {
            removeSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FileListDialog::addFiles()
{
    // The chosen paths are appended after the existing ones, with no check against entries already
    // listed.
    list_->addItems(messages_.chooseFiles(QStringLiteral("Добавить"), kFilter));
}

void FileListDialog::removeSelected()
{
    // Deleting a QListWidgetItem takes it out of its list, so deleting the selected items removes
    // those rows.
    qDeleteAll(list_->selectedItems());
}

PasswordWindow::PasswordWindow(const QString& passwordFile, MessageService& messages, QWidget* parent)
    : QDialog(parent)
    , path_(passwordFile)
    , messages_(messages)
    , field_(new QLineEdit(this))
    , enter_(new QPushButton(QStringLiteral("Ввод"), this))
{
    setWindowTitle(QStringLiteral("Сирин"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setObjectName(QStringLiteral("passwordField"));
    enter_->setDefault(true);
    enter_->setObjectName(QStringLiteral("enterButton"));
    connect(enter_, &QPushButton::clicked, this, &PasswordWindow::enter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new QLabel(QStringLiteral("Введите пароль"), this));
    layout->addWidget(field_);
    layout->addWidget(enter_, 0, Qt::AlignHCenter);
    // The size is fixed at the layout's size hint, widened where needed so that the caption shows
    // whole.
    setFixedSize(sizeHint().expandedTo(QSize(captionWidth(windowTitle()), 0)));
}

void PasswordWindow::enter()
{
    PasswordFile file;
    if (!readPasswordFile(path_, messages_, file))
        return;
    // The dialog is accepted when the file asks for no password, whatever was typed; otherwise the
    // typed text must match. A wrong entry leaves the dialog open with the field cleared for
    // another try.
    if (!file.passwordRequired() || file.matches(field_->text())) {
        accept();
        return;
    }
    messages_.show(MessageService::Icon::Error, kPasswordCaption, QStringLiteral("Пароль введен неверно."));
    field_->clear();
}

PasswordChangeDialog::PasswordChangeDialog(const QString& passwordFile, MessageService& messages,
                                           QWidget* parent)
    : QDialog(parent)
    , path_(passwordFile)
    , messages_(messages)
    , prompt_(new QLineEdit(this))
    , field_(new QLineEdit(this))
    , enter_(new QPushButton(QStringLiteral("Ввод"), this))
{
    setWindowTitle(QStringLiteral("Изменение входного пароля"));
    prompt_->setReadOnly(true);
    prompt_->setFocusPolicy(Qt::NoFocus);
    prompt_->setObjectName(QStringLiteral("promptLine"));
    field_->setEchoMode(QLineEdit::Password);
    field_->setObjectName(QStringLiteral("passwordField"));
    enter_->setDefault(true);
    enter_->setObjectName(QStringLiteral("enterButton"));
    connect(enter_, &QPushButton::clicked, this, &PasswordChangeDialog::enter);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(prompt_);
    layout->addWidget(field_);
    layout->addWidget(enter_, 0, Qt::AlignHCenter);
    // The first prompt is set before the size is taken, so sizeHint counts its height.
    setState(State::Old);
    resize(qMax(320, captionWidth(windowTitle())), sizeHint().height());
}

// Every change of state clears the field. In Done the field is disabled but Enter stays active,
// and its next press closes the dialog.
void PasswordChangeDialog::setState(State state)
{
    state_ = state;
    field_->clear();
    switch (state) {
    case State::Old:
        prompt_->setText(QStringLiteral("Введите старый пароль"));
        break;
    case State::New:
        prompt_->setText(QStringLiteral("Введите новый пароль"));
        break;
    case State::Repeat:
        prompt_->setText(QStringLiteral("Повторите ввод"));
        break;
    case State::Done:
        break;
    }
    field_->setEnabled(state != State::Done);
}

void PasswordChangeDialog::enter()
{
    switch (state_) {
    case State::Old: {
        PasswordFile file;
        if (!readPasswordFile(path_, messages_, file))
            return;
        // A wrong old password leaves the dialog in Old with the typed text still in the field.
        if (!file.matches(field_->text())) {
            messages_.show(MessageService::Icon::Error, kPasswordCaption,
                           QStringLiteral("Старый пароль введен неверно."));
            return;
        }
        setState(State::New);
        return;
    }
    case State::New:
        // Length is counted in QString characters; a longer entry keeps the dialog in New until a
        // shorter one is given.
        if (field_->text().size() > PasswordFile::kMaxLength) {
            messages_.show(MessageService::Icon::Warning, kConfirmCaption,
                           QStringLiteral("Длина пароля не более 16 знаков"));
            return;
        }
        fresh_ = field_->text();
        setState(State::Repeat);
        return;
    case State::Repeat:
        if (field_->text() != fresh_) {
            messages_.show(MessageService::Icon::Warning, kConfirmCaption, QStringLiteral("Ошибка ввода"));
            // A mismatch goes back to New, not Old, so the old password need not be entered again.
            setState(State::New);
            return;
        }
        // The two entries match, so fresh_ is no longer needed; its characters are overwritten
        // with zeros, and the field's text is what gets written.
        fresh_.fill(QLatin1Char('\0'));
        if (!PasswordFile::write(path_, field_->text())) {
            messages_.show(MessageService::Icon::Error, text::kAppTitle,
                           QStringLiteral("Не могу создать файл data.dll"));
            // A failed write starts the whole sequence again from the old password.
            setState(State::Old);
            return;
        }
        messages_.show(MessageService::Icon::Information, text::kAppTitle, QStringLiteral("Пароль изменен"));
        setState(State::Done);
        return;
    case State::Done:
        accept();
        return;
    }
}

// Any hide, including after accept or reject, clears the held entry and returns to Old, so a
// dialog shown again starts from the first step.
void PasswordChangeDialog::hideEvent(QHideEvent* event)
{
    fresh_.clear();
    setState(State::Old);
    QDialog::hideEvent(event);
}

} // namespace loader
