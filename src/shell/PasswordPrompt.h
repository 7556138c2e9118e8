#pragma once

#include <QString>
#include <optional>

namespace rc::shell {

// Asks the operator for a password. Nothing = the operator cancelled.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;
    virtual std::optional<QString> askPassword() = 0;
};

} // namespace rc::shell
