/*
 * Runs the modal dialog in which an operator browses the live users and creates, edits or deletes
 * them, each with a name, a password and a checklist of rights. The dialog is in Browse mode or in
 * one of two editing modes (New, Edit), and setMode enables the widgets for that mode. Every read
 * and write of users goes through m_ctx.users, and every change is written to m_ctx.journal before
 * it is stored. When the changed user is the one logged in, m_ctx.rights is updated as well.
 * Closing goes through tryClose, which keeps the dialog open until some live user holds the first
 * right or no live users remain.
 */
#include "shell/TfmUsers.h"

#include "db/SqlUtil.h"
#include "shell/MessageService.h"
#include "shell/RightsService.h"
#include "shell/ShellContext.h"
#include "shell/UserJournal.h"
#include "shell/UserStore.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rc::shell {

namespace {
const QString errorCaption = QStringLiteral("Ошибка");

// Sets the object name so that button() can find the button later with findChild.
QPushButton* makeButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}
} // namespace

TfmUsers::TfmUsers(ShellContext& ctx, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_users(new QListWidget(this))
    , m_name(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_rights(new QListWidget(this))
    , m_new(makeButton(QStringLiteral("Новый"), QStringLiteral("BtNew"), this))
    , m_edit(makeButton(QStringLiteral("Изменить"), QStringLiteral("BtEdit"), this))
    , m_delete(makeButton(QStringLiteral("Удалить"), QStringLiteral("BtDelete"), this))
    , m_save(makeButton(QStringLiteral("Запись"), QStringLiteral("BtSave"), this))
    , m_cancel(makeButton(QStringLiteral("Отказ"), QStringLiteral("BtCancel"), this))
{
    // The object names set here and below let code outside the dialog find its widgets by name.
    setObjectName(QStringLiteral("fmUsers"));
    setWindowTitle(QStringLiteral("Центр управления \"Магистраль-N4\" - <Пользователи и пароли>"));
    setModal(true);

    m_users->setObjectName(QStringLiteral("GridUsers"));
    m_users->setSelectionMode(QAbstractItemView::SingleSelection);
    m_users->setMinimumWidth(200);
    m_name->setObjectName(QStringLiteral("EdName"));
    m_name->setMaxLength(100);
    m_password->setObjectName(QStringLiteral("EdPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_rights->setObjectName(QStringLiteral("ChRights"));
    // Rights are numbered from 1, so right position p is list item p - 1, and setRightChecked and
    // checkedRights depend on that mapping.
    for (int position = 1; position <= RightsService::rightCount; ++position) {
        auto* item = new QListWidgetItem(RightsService::rightName(position), m_rights);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("Пользователь"), m_name);
    fields->addRow(QStringLiteral("Пароль"), m_password);
    auto* rightsBox = new QGroupBox(QStringLiteral("Права доступа"), this);
    auto* rightsLayout = new QVBoxLayout(rightsBox);
    rightsLayout->addWidget(m_rights);
    auto* right = new QVBoxLayout;
    right->addLayout(fields);
    right->addWidget(rightsBox, 1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_users);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {m_new, m_edit, m_delete, m_save, m_cancel})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(640, 400);

    // In editing modes the list is disabled, so a row change only matters in Browse. showSelected
    // reloads the fields, and setMode recomputes whether Edit and Delete are enabled for the new
    // selection.
    connect(m_users, &QListWidget::currentRowChanged, this, [this] {
        if (m_mode == Mode::Browse) {
            showSelected();
            setMode(Mode::Browse);
        }
    });
    connect(m_new, &QPushButton::clicked, this, &TfmUsers::BtNewClick);
    connect(m_edit, &QPushButton::clicked, this, &TfmUsers::BtEditClick);
    connect(m_delete, &QPushButton::clicked, this, &TfmUsers::BtDeleteClick);
    connect(m_save, &QPushButton::clicked, this, &TfmUsers::BtSaveClick);
    connect(m_cancel, &QPushButton::clicked, this, &TfmUsers::BtCancelClick);
    setMode(Mode::Browse);
}

QPushButton* TfmUsers::button(const QString& objectName) const
{
    return findChild<QPushButton*>(objectName);
}

void TfmUsers::showEvent(QShowEvent* event)
{
    // Rebuilds the list on every show, keeping the previous selection when that user is still
    // live.
    refresh(selectedUser());
    setMode(Mode::Browse);
    QDialog::showEvent(event);
}

void TfmUsers::refresh(int selectCode)
{
    // Blocks currentRowChanged while the list is cleared and refilled, so the handler never sees a
    // half-built list; showSelected is called once at the end instead.
    const QSignalBlocker blocker(m_users);
    m_users->clear();
    int row = -1;
    const QList<UserRecord> users = m_ctx.users->liveUsers();
    for (const UserRecord& user : users) {
        auto* item = new QListWidgetItem(user.name, m_users);
        item->setData(Qt::UserRole, user.code);
        // Each item stores the user code under Qt::UserRole, and selectedUser and selectUser read
        // it back from there.
        if (user.code == selectCode)
            row = m_users->count() - 1;
    }
    // Falls back to the first row when selectCode is not found; for example refresh(0) after a
    // delete selects the first user. An empty list keeps row -1, which leaves no current item, so
    // showSelected blanks the fields.
    if (row < 0 && m_users->count() > 0)
        row = 0;
    m_users->setCurrentRow(row);
    showSelected();
}

int TfmUsers::selectedUser() const
{
    const QListWidgetItem* item = m_users->currentItem();
    // A code of 0 means that nothing is selected, and callers test for 0 to disable or skip Edit
    // and Delete.
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void TfmUsers::selectUser(int code)
{
    for (int i = 0; i < m_users->count(); ++i)
        if (m_users->item(i)->data(Qt::UserRole).toInt() == code)
            m_users->setCurrentRow(i);
}

void TfmUsers::setRightChecked(int position, bool checked)
{
    if (QListWidgetItem* item = m_rights->item(position - 1))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TfmUsers::showSelected()
{
    // Passwords are never loaded into the field; in Edit mode an empty field means the password is
    // kept.
    m_password->clear();
    const std::optional<UserRecord> user = m_ctx.users->liveUser(selectedUser());
    m_name->setText(user ? user->name : QString());
    for (int position = 1; position <= RightsService::rightCount; ++position)
        setRightChecked(position,
                        user && position <= user->rights.size() && user->rights.at(position - 1) == u'1');
}

void TfmUsers::setMode(Mode mode)
{
    m_mode = mode;
    const bool editing = mode != Mode::Browse;
    m_users->setEnabled(!editing);
    m_name->setEnabled(editing);
    m_password->setEnabled(editing);
    m_rights->setEnabled(editing);
    m_save->setEnabled(editing);
    m_cancel->setEnabled(editing);
    m_new->setEnabled(!editing);
    m_edit->setEnabled(!editing && selectedUser() != 0);
    m_delete->setEnabled(!editing && selectedUser() != 0);
    // The placeholder shows only in Edit mode, where an empty password keeps the stored one.
    m_password->setPlaceholderText(mode == Mode::Edit ? QStringLiteral("(без изменений)") : QString());
}

void TfmUsers::BtNewClick()
{
    if (m_mode != Mode::Browse)
        return;
    m_name->clear();
    m_password->clear();
    for (int position = 1; position <= RightsService::rightCount; ++position)
        setRightChecked(position, false);
    setMode(Mode::New);
    m_name->setFocus();
}

void TfmUsers::BtEditClick()
{
    // Edit needs a selected user, because the later save updates selectedUser()'s row.
    if (m_mode != Mode::Browse || selectedUser() == 0)
        return;
    m_password->clear();
    setMode(Mode::Edit);
    m_name->setFocus();
}

void TfmUsers::BtCancelClick()
{
    setMode(Mode::Browse);
    // Reloads the selected user's stored values, which discards whatever was typed.
    showSelected();
}

QList<int> TfmUsers::checkedRights() const
{
    QList<int> positions;
    // Returns 1-based positions, the form UserStore::rightsText expects.
    for (int i = 0; i < m_rights->count(); ++i)
        if (m_rights->item(i)->checkState() == Qt::Checked)
            positions.append(i + 1);
    return positions;
}

bool TfmUsers::BtSaveClick()
{
    if (m_mode == Mode::Browse)
        return false;
    MessageService& messages = *m_ctx.messages;
    const QString name = m_name->text().trimmed();
    // Trimming means a password made only of spaces counts as empty: it is rejected in New mode
    // and keeps the old password in Edit mode.
    const QString password = m_password->text().trimmed();
    const QList<int> rights = checkedRights();
    if (name.isEmpty()) {
        messages.error(QStringLiteral("Имя пользователя не может быть пустым!"), errorCaption);
        return false;
    }
    if (password.isEmpty() && m_mode == Mode::New) {
        messages.error(QStringLiteral("Пароль не может быть пустым!"), errorCaption);
        return false;
    }
    if (rights.isEmpty()) {
        messages.error(QStringLiteral("Не назначено никакого доступа!"), errorCaption);
        return false;
    }
    // For example, checking the first and third rights gives "101" followed by zeros up to
    // UserStore::rightsLength characters.
    const QString rightsText = UserStore::rightsText(rights);
    // Passed as the excepted code so that an edited user is not counted as a clash with its own
    // name or password; in New mode it is 0, matching the no-selection code.
    const int code = m_mode == Mode::Edit ? selectedUser() : 0;
    try {
        if (m_ctx.users->nameTaken(name, code)) {
            messages.error(QStringLiteral("Такое имя уже используется в системе!"), errorCaption);
            return false;
        }
        // The password clash check is skipped for an empty password, which in Edit mode keeps the
        // current one.
        if (!password.isEmpty() && m_ctx.users->passwordTaken(password, code)) {
            messages.error(QStringLiteral("Такой пароль уже используется в системе!"), errorCaption);
            return false;
        }
        if (!messages.confirm(QStringLiteral("Сохранить информацию о пользователе?"),
                              QStringLiteral("Сохранить")))
            return false;
        int saved = code;
        // The journal row is written before the store call, so a DbError from insert or update
        // leaves the journal entry in place.
        if (m_mode == Mode::New) {
            m_ctx.journal->write(UserJournal::UserSettings,
                                 QStringLiteral("Добавление нового пользователя: ") + name);
            saved = m_ctx.users->insert(name, password, rightsText);
        } else {
            m_ctx.journal->write(UserJournal::UserSettings,
                                 QStringLiteral("Изменение пользователя: ") + name);
            m_ctx.users->update(code, name, password, rightsText);
            // Keeps the logged-in session's name and rights in step when the operator edits their
            // own user.
            if (code == m_ctx.rights->currentUser())
                m_ctx.rights->setUser(UserRecord{code, name, rightsText});
        }
        // Editing mode is left before the list is rebuilt. The final setMode then re-enables the
        // controls against the new selection, which is the saved user's row.
        m_mode = Mode::Browse;
        refresh(saved);
        setMode(Mode::Browse);
        return true;
    } catch (const rc::db::DbError& e) {
        messages.error(e.message(), errorCaption);
        return false;
    }
}

void TfmUsers::BtDeleteClick()
{
    const int code = selectedUser();
    if (m_mode != Mode::Browse || code == 0)
        return;
    if (!m_ctx.messages->confirm(QStringLiteral("Удалить запись?"), QStringLiteral("Удаление")))
        return;
    try {
        const QString name = m_users->currentItem()->text();
        m_ctx.journal->write(UserJournal::UserSettings, QStringLiteral("Удаление пользователя: ") + name);
        // Deleting the logged-in user drops the session's rights before the row is removed.
        if (code == m_ctx.rights->currentUser())
            m_ctx.rights->setNobody();
        m_ctx.users->remove(code);
        refresh(0);
        setMode(Mode::Browse);
        // Once the last live user is gone, RightsService is switched to everyone, the same state
        // tryClose uses when no live users remain.
        if (!m_ctx.users->hasLiveUsers())
            m_ctx.rights->setEveryone();
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
    }
}

bool TfmUsers::tryClose()
{
    try {
        const QStringList rights = m_ctx.users->liveRights();
        // With no live users, access is opened to everyone and the dialog may close.
        if (rights.isEmpty()) {
            m_ctx.rights->setEveryone();
            return true;
        }
        for (const QString& text : rights) {
            // The first character of a rights text is the right checked here. For example, live
            // rights "0110…" and "1000…" allow closing because the second starts with '1'.
            if (text.startsWith(u'1')) {
                // If the session had open access and live users now exist, it is reset to nobody.
                if (m_ctx.rights->currentUser() == RightsService::everyone)
                    m_ctx.rights->setNobody();
                return true;
            }
        }
    } catch (const rc::db::DbError& e) {
        m_ctx.messages->error(e.message(), errorCaption);
        // A database error is reported, and the dialog is still allowed to close.
        return true;
    }
    m_ctx.messages->error(QStringLiteral("Нет пользователей с правом изменения пользователей и паролей!"),
                          errorCaption);
    return false;
}

void TfmUsers::reject()
{
    // Escape and the window's close button arrive here, and the dialog stays open while tryClose
    // refuses.
    if (tryClose()) {
        setMode(Mode::Browse);
        QDialog::reject();
    }
}

} // namespace rc::shell
