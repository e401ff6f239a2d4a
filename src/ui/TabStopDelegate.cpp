#include "TabStopDelegate.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

#include <utility>

namespace ui {

TabStopDelegate::TabStopDelegate(std::vector<int> stops, QObject* parent)
    : QStyledItemDelegate(parent), stops_(std::move(stops)) {}

void TabStopDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    const QString text = opt.text;

    // Background, selection and focus as the style draws them, the text ourselves.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    // The same margin the style would leave before the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                               .adjusted(margin, 0, -margin, 0);

    // Stops count from the list's outer edge; the text starts after the frame (the viewport's
    // offset) and the margin. Measured from the unscrolled row start, columns scroll with it.
    int textStart = textRect.left() - opt.rect.left();
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(widget)) {
        textStart += area->viewport()->x();
    }
    QList<QTextOption::Tab> tabs;
    for (const int stop : stops_) {
        tabs.append(QTextOption::Tab(stop - textStart, QTextOption::LeftTab));
    }
    QTextOption textOption(Qt::AlignLeft | Qt::AlignVCenter);
    textOption.setWrapMode(QTextOption::NoWrap);
    textOption.setTabs(tabs);

    QPalette::ColorGroup group = QPalette::Disabled;
    if (opt.state & QStyle::State_Enabled) {
        group = (opt.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
    }
    const QPalette::ColorRole role =
        (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text;

    painter->save();
    painter->setClipRect(opt.rect);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, role));
    painter->drawText(QRectF(textRect), text, textOption);
    painter->restore();
}

} // namespace ui
