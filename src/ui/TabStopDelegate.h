// Draws list rows whose tab-separated fields start at fixed columns. A list widget expands tabs
// only to evenly spaced stops; here each stop is a distance in pixels from the list's outer
// left edge, so the columns can line up with labels placed above the list.
#pragma once

#include <QStyledItemDelegate>

#include <utility>
#include <vector>

namespace ui {

class TabStopDelegate : public QStyledItemDelegate {
public:
    explicit TabStopDelegate(std::vector<int> stops, QObject* parent = nullptr);

    void setStops(std::vector<int> stops) { stops_ = std::move(stops); }
    const std::vector<int>& stops() const { return stops_; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

private:
    std::vector<int> stops_;
};

} // namespace ui
