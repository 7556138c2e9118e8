#include "link/monitor/ActivityParser.h"
#include "link/monitor/BasicParsers.h"

namespace rc::link {

std::unique_ptr<ReplyParsers> makeReplyParsers()
{
    return std::make_unique<BasicReplyParsers>();
}

} // namespace rc::link
