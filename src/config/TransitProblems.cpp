/*
 * Turns a loop-back transit report into operator feedback. When the report is not ok, each of its
 * texts is written to the user journal under the ring, and then all the texts are shown together
 * in one warning.
 */
#include "config/TransitProblems.h"

#include "config/model/LoopBack.h"
#include "shell/MessageService.h"
#include "shell/ShellContext.h"
#include "shell/UserJournal.h"

namespace rc::config {

void reportTransitProblems(rc::shell::ShellContext& ctx, int ring, const TransitReport& report,
                           const RingSnapshot& snapshot)
{
    if (report.ok())
        return;
    const QStringList lines = report.texts(snapshot);
    for (const QString& line : lines)
        ctx.journal->write(rc::shell::UserJournal::Rings, line, 0, ring);
    ctx.messages->warning(lines.join(u'\n'), QStringLiteral("Внимание"));
}

} // namespace rc::config
