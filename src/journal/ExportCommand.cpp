/*
 * Runs the journal export from the command line: parses --export-journal, --from and --to, and
 * leaves --data to DataFolder::resolve. Then it opens the resolved folder's database, builds the
 * viewer's initial filter with an optional period, and writes the file through JournalExport.
 * Errors go to stderr with exit status 2 for bad arguments and 1 otherwise; success prints the row
 * count to stdout.
 */
#include "journal/ExportCommand.h"

#include "db/Connection.h"
#include "db/DataFolder.h"
#include "db/SqlUtil.h"
#include "journal/JournalExport.h"

#include <QDate>
#include <QFileInfo>
#include <QTextStream>

namespace rc::journal {

namespace {

QDate parseDate(const QString& text)
{
    // The ISO form is tried first, then the day-first form; an invalid QDate means neither
    // matched.
    QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("dd.MM.yyyy"));
    return date;
}

int fail(const QString& text, int code)
{
    QTextStream(stderr) << "ringcenter: " << text << '\n';
    return code;
}

} // namespace

bool ExportCommand::wanted(const QStringList& arguments)
{
    // The switch may stand anywhere on the command line, in either the spaced or the "=" form.
    for (const QString& arg : arguments)
        if (arg == QStringLiteral("--export-journal") || arg.startsWith(QStringLiteral("--export-journal=")))
            return true;
    return false;
}

QString ExportCommand::usage()
{
    return QStringLiteral("Usage: ringcenter --export-journal FILE.xlsx|FILE.csv [--from DATE] [--to DATE] "
                          "[--data DIR]\n  DATE: yyyy-MM-dd or dd.MM.yyyy\n");
}

int ExportCommand::run(const QStringList& arguments)
{
    QString file;
    QDate from;
    QDate to;
    // Starts at 1 to skip the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Takes the value from "--name=value", or from the next argument after a bare "--name",
        // advancing i past it; a bare name at the end of the list gives nullopt.
        auto value = [&](const QString& name) -> std::optional<QString> {
            if (arg.startsWith(name + QLatin1Char('=')))
                return arg.mid(name.size() + 1);
            if (arg == name && i + 1 < arguments.size())
                return arguments[++i];
            return std::nullopt;
        };
        if (arg == QStringLiteral("--export-journal") ||
            arg.startsWith(QStringLiteral("--export-journal="))) {
            const auto v = value(QStringLiteral("--export-journal"));
            if (!v || v->isEmpty())
                return fail(QStringLiteral("--export-journal needs a file\n") + usage(), 2);
            file = *v;
        } else if (arg == QStringLiteral("--from") || arg.startsWith(QStringLiteral("--from="))) {
            const auto v = value(QStringLiteral("--from"));
            // A missing value and an unreadable date end in the same error.
            from = v ? parseDate(*v) : QDate();
            if (!from.isValid())
                return fail(QStringLiteral("--from needs a date\n") + usage(), 2);
        } else if (arg == QStringLiteral("--to") || arg.startsWith(QStringLiteral("--to="))) {
            const auto v = value(QStringLiteral("--to"));
            to = v ? parseDate(*v) : QDate();
            if (!to.isValid())
                return fail(QStringLiteral("--to needs a date\n") + usage(), 2);
        } else if (arg == QStringLiteral("--data")) {
            // The folder argument is skipped here so it is not taken as unknown; "--data=DIR"
            // passes through the next branch.
            ++i; // resolved below
        } else if (!arg.startsWith(QStringLiteral("--data="))) {
            return fail(QStringLiteral("unknown argument: %1\n").arg(arg) + usage(), 2);
        }
    }
    // Checked only when both ends were given.
    if (from.isValid() && to.isValid() && from > to)
        return fail(QStringLiteral("--from lies after --to"), 2);

    QString error;
    const QString folder = rc::db::DataFolder::resolve(arguments, &error);
    // An empty folder means resolve failed and filled `error`.
    if (folder.isEmpty())
        return fail(error, 1);
    if (!QFileInfo::exists(rc::db::Connection::databaseFile(folder)))
        return fail(QStringLiteral("no database in %1").arg(folder), 1);
    try {
        rc::db::Connection connection(folder, QStringLiteral("JournalExport"));
        JournalFilter filter = JournalFilter::initial(connection.database(), 0, QDate::currentDate());
        // Without --from or --to the filter is used as JournalFilter::initial built it.
        if (from.isValid() || to.isValid()) {
            filter.periodOn = true;
            // An open end: from the journal's day zero, or up to a century ahead.
            filter.from = from.isValid() ? from : QDate(1899, 12, 30);
            filter.to = to.isValid() ? to : QDate::currentDate().addYears(100);
        }
        ExportRequest request;
        request.path = file;
        request.scope = JournalQueries::scope(connection.database(), filter);
        const ExportResult result = JournalExport::write(connection.database(), request);
        // A failed write reports its error text with status 1.
        if (!result.ok)
            return fail(QStringLiteral("the journal was not written to %1: %2").arg(file, result.error), 1);
        QTextStream(stdout) << "ringcenter: " << result.rows << " journal rows written to " << file
                            << (result.truncated ? " (cut at the sheet's last row)" : "") << '\n';
        return 0;
    } catch (const rc::db::DbError& e) {
        return fail(e.message(), 1);
    }
}

} // namespace rc::journal
