/*
 * Writes rows for the journal writer, filling in the current user's code for write. A failed write
 * logs the writer's last error, passes it to the failure handler if one is set, and returns false.
 */
#include "shell/UserJournal.h"

#include "db/Journal.h"

#include <QDebug>

namespace rc::shell {

UserJournal::UserJournal(rc::db::GeneralJournalWriter& writer, const rc::db::CurrentUser& user)
    : m_writer(writer)
    , m_user(user)
{}

bool UserJournal::write(int option, const QString& text, int device, int ring)
{
    return writeFor(m_user.code(), option, text, device, ring);
}

bool UserJournal::writeFor(int user, int option, const QString& text, int device, int ring)
{
    if (m_writer.write(option, user, device, ring, text))
        return true;
    const QString message = m_writer.lastError();
    qWarning().noquote() << "journal:" << message;
    if (m_onFailure)
        m_onFailure(message);
    return false;
}

} // namespace rc::shell
