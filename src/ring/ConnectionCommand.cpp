/*
 * Registers the handler for the ring window's ConnectionParameters command, which opens the kept
 * TfmParameterJoin window for the calling window's ring code. It does nothing when the context has
 * no window keeper or the keeper returns no such window.
 */
#include "ring/ConnectionCommand.h"

#include "ring/RingWindowManager.h"
#include "ring/TfmLoops.h"
#include "shell/KeptWindows.h"
#include "shell/ShellContext.h"
#include "shell/TfmParameterJoin.h"

namespace rc::ring {

void installConnectionParameters(RingWindowManager& rings)
{
    rings.setHandler(RingCommand::ConnectionParameters, [&rings](TfmLoops& window, const HalfSetRef&) {
        rc::shell::ShellContext& ctx = rings.context();
        if (auto* dialog = ctx.windows ? ctx.windows->get<rc::shell::TfmParameterJoin>() : nullptr)
            dialog->openFor(window.ringCode());
    });
}

} // namespace rc::ring
