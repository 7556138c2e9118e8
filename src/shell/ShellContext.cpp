/*
 * Hands windows the GUI connection, or an invalid one before start-up.
 */
#include "shell/ShellContext.h"

#include "db/Database.h"

namespace rc::shell {

QSqlDatabase ShellContext::db() const
{
    return database ? database->database() : QSqlDatabase();
}

} // namespace rc::shell
