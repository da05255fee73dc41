#pragma once

#include "forms/BulkPreview.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace testsupport {

/// Runs `inPreview` with the preview that opens while it lives, once it is up (a file dialog
/// may come first).
class PreviewWatch {
public:
    explicit PreviewWatch(std::function<void(BulkPreview*)> inPreview)
        : m_inPreview(std::move(inPreview))
    {
        m_poll.setInterval(5);
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            auto* preview = qobject_cast<BulkPreview*>(QApplication::activeModalWidget());
            if (!preview || !preview->isVisible())
                return;
            m_poll.stop();
            m_inPreview(preview);
        });
        m_poll.start();
    }

private:
    std::function<void(BulkPreview*)> m_inPreview;
    QTimer m_poll;
};

} // namespace testsupport
