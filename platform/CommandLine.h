#pragma once
// Positional command-line arguments, read by position wherever they are needed.

#include <QString>
#include <QStringList>

class TCommandLine {
public:
    TCommandLine() = default;
    // args: the positional arguments without the program name (argument 1 is args[0]).
    explicit TCommandLine(QStringList args) : args_(std::move(args)) {}

    // Argument at 1-based position; empty when absent.
    QString Arg(int position) const
    {
        return position >= 1 && position <= args_.size() ? args_[position - 1] : QString();
    }
    const QStringList& Args() const { return args_; }

private:
    QStringList args_;
};
