#pragma once

#include <QString>

#include <stdexcept>

namespace kw {

// An error whose message is meant for the user, as the framework shows it.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    QString message() const { return text; }

private:
    QString text;
};

} // namespace kw
