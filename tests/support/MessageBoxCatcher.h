#pragma once

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace testsupport {

/// A message box as the user saw it.
struct SeenBox {
    QString caption;
    QMessageBox::Icon icon;
    QString text;
};

/// Answers every message box that opens while it lives, as a user would: reads its caption,
/// icon and text, then presses OK. Optionally runs a step while a box is open.
class MessageBoxCatcher : public QObject {
    Q_OBJECT

public:
    MessageBoxCatcher();

    QList<SeenBox> boxes;
    /// Runs with each box before it is closed (e.g. to check the database at that moment).
    std::function<void(const SeenBox&)> onBox;
    /// Given each box first: when it answers the box itself (returns true), the box is neither
    /// kept in `boxes` nor closed with OK.
    std::function<bool(QMessageBox*)> answer;

private:
    void poll();
    QTimer m_timer;
};

} // namespace testsupport
