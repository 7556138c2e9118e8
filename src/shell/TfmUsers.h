#pragma once

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace rc::shell {

struct ShellContext;

// "Пользователи и пароли": the list of users, their names, passwords and rights. Passwords are
// never shown: the password field is empty while browsing; in edit mode an empty field keeps the
// current password, in new mode a password is required.
class TfmUsers : public QDialog
{
    Q_OBJECT
public:
    enum class Mode
    {
        Browse,
        New,
        Edit
    };

    explicit TfmUsers(ShellContext& ctx, QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    QListWidget* userList() const { return m_users; }
    QLineEdit* nameField() const { return m_name; }
    QLineEdit* passwordField() const { return m_password; }
    QListWidget* rightsList() const { return m_rights; }
    QPushButton* button(const QString& objectName) const;

    // Selects the user with the code in the list (browse mode).
    void selectUser(int code);
    int selectedUser() const;
    void setRightChecked(int position, bool checked);

    // The buttons.
    void BtNewClick();
    void BtEditClick();
    void BtDeleteClick();
    // Returns true when the user was saved.
    bool BtSaveClick();
    void BtCancelClick();

    // Closing: allowed when no live user remains or one of them holds the users right.
    bool tryClose();
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh(int selectCode);
    void showSelected();
    void setMode(Mode mode);
    QList<int> checkedRights() const;

    ShellContext& m_ctx;
    Mode m_mode = Mode::Browse;
    QListWidget* m_users;
    QLineEdit* m_name;
    QLineEdit* m_password;
    QListWidget* m_rights;
    QPushButton* m_new;
    QPushButton* m_edit;
    QPushButton* m_delete;
    QPushButton* m_save;
    QPushButton* m_cancel;
};

} // namespace rc::shell
