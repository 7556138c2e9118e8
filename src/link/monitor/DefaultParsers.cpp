/*
 * Gives the engine the full monitoring parsers as its reply parsers.
 */
#include "link/monitor/ActivityParser.h"
#include "link/monitor/parse/MonitoringParsers.h"

namespace rc::link {

std::unique_ptr<ReplyParsers> makeReplyParsers()
{
    return std::make_unique<parse::MonitoringParsers>();
}

} // namespace rc::link
