#pragma once
// The one exception type of the program: a failure with a user-facing message
// (it names the file and the system's reason where there is one).

#include <QString>
#include <stdexcept>

class TQuorvaneError : public std::runtime_error {
public:
    explicit TQuorvaneError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& Message() const noexcept { return message_; }

private:
    QString message_;
};

// Text of any exception for the general error report.
inline QString ErrorText(const std::exception& e)
{
    if (auto q = dynamic_cast<const TQuorvaneError*>(&e))
        return q->Message();
    return QString::fromLocal8Bit(e.what());
}
