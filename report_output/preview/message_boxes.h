#pragma once

#include "failure_message.h"

#include <QString>

#include <functional>

class QWidget;

// The window's notices: a modal message box over `parent`, titled with the
// program's name as every box of the program is. The boxes go through one
// replaceable hook so that tests do not block on them.
class MessageBoxes final : public Notices
{
public:
    static inline const QString Title = QStringLiteral("Pavessa");
    enum class Kind { Error, Warning };

    explicit MessageBoxes(QWidget *parent) : m_parent(parent) {}
    void error(const QString &message) override { show(Kind::Error, message); }
    void warning(const QString &message) override { show(Kind::Warning, message); }

    // Empty: a real QMessageBox.
    using Hook = std::function<void(QWidget *parent, Kind kind, const QString &message)>;
    static Hook hook;

private:
    void show(Kind kind, const QString &message);

    QWidget *m_parent;
};
