#include "forms/WorkProgress.h"

#include "forms/MessageBoxes.h"

#include <QCoreApplication>

#include <algorithm>

namespace forms {

namespace {

// QProgressDialog counts in int: a larger total is shown in proportion.
constexpr int steps = 1000000;

} // namespace

WorkProgress::WorkProgress(QWidget* window, const QString& label, qsizetype total)
    : m_dialog(label, QStringLiteral("取消"), 0, steps, window)
    , m_total(std::max<qsizetype>(total, 1))
{
    m_dialog.setObjectName(QStringLiteral("WorkProgress"));
    // The command's name, as its messages are captioned.
    m_dialog.setWindowTitle(commandCaption(window));
    m_dialog.setWindowModality(Qt::ApplicationModal);
    m_dialog.setMinimumDuration(500);
    m_dialog.setAutoReset(false);
    m_dialog.setAutoClose(false);
    m_dialog.setValue(0);
}

void WorkProgress::restart(const QString& label, qsizetype total)
{
    m_total = std::max<qsizetype>(total, 1);
    m_dialog.setLabelText(label);
    m_dialog.setValue(0);
}

bool WorkProgress::report(qsizetype done)
{
    m_dialog.setValue(int(std::min<qsizetype>(done, m_total) * steps / m_total));
    // Once shown, the modal dialog handles events in setValue(); before, timers and painting
    // still run, but the user's input waits, as the work has the window.
    if (!m_dialog.isVisible())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return !m_dialog.wasCanceled();
}

} // namespace forms
