#pragma once

#include <QStringList>

namespace rc::journal {

// The command line export of the journal, for scripts, without a display:
//
//   ringcenter --export-journal FILE.xlsx|FILE.csv [--from DATE] [--to DATE] [--data DIR]
//
// DATE is yyyy-MM-dd or dd.MM.yyyy; the days from --from to --to (either end may be left open) are kept with
// the viewer's own filter code; without them the whole journal. Exit status: 0 written, 1 failed (no
// database, a file that cannot be written), 2 wrong arguments.
class ExportCommand
{
public:
    static bool wanted(const QStringList& arguments);
    // Runs the export (a core application must exist).
    static int run(const QStringList& arguments);
    static QString usage();
};

} // namespace rc::journal
