#include "shell/ShellContext.h"

#include "db/Connection.h"

namespace rc::shell {

QSqlDatabase ShellContext::db() const
{
    return connection ? connection->database() : QSqlDatabase();
}

} // namespace rc::shell
