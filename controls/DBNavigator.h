#pragma once

#include <QWidget>

#include <array>

class QAbstractButton;

namespace controls {

class DataSource;

/// The record navigator: four equal buttons that move a data source's list to the first,
/// prior, next and last row. First and prior are disabled at the begin of the list, next and
/// last at its end, all four on an empty or closed list. Moves go through the data source,
/// which refuses them while a row is being inserted or edited. The buttons take no keyboard
/// focus.
class DBNavigator : public QWidget {
    Q_OBJECT

public:
    enum class Button { First, Prior, Next, Last };
    Q_ENUM(Button)

    explicit DBNavigator(QWidget* parent = nullptr);

    void setDataSource(DataSource* source);
    DataSource* dataSource() const;
    /// objectNames "First", "Prior", "Next", "Last".
    QAbstractButton* button(Button which) const;

private:
    void pressed(Button which);
    void updateButtons();

    DataSource* m_source = nullptr;
    std::array<QAbstractButton*, 4> m_buttons{};
};

} // namespace controls
