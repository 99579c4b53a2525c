#include "radio_group.h"

#include <QButtonGroup>
#include <QRadioButton>

RadioGroup::RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent)
    : QGroupBox(caption, parent), m_group(new QButtonGroup(this)), m_columns(std::max(1, columns))
{
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        m_group->addButton(button, i);
    }
    layoutButtons();
}

int RadioGroup::itemIndex() const { return m_group->checkedId(); }

void RadioGroup::setItemIndex(int index)
{
    if (QAbstractButton *b = m_group->button(index)) {
        b->setChecked(true);
    } else if (QAbstractButton *checked = m_group->checkedButton()) {
        m_group->setExclusive(false);
        checked->setChecked(false);
        m_group->setExclusive(true);
    }
}

QRadioButton *RadioGroup::button(int index) const { return qobject_cast<QRadioButton *>(m_group->button(index)); }

int RadioGroup::count() const { return int(m_group->buttons().size()); }

void RadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    layoutButtons();
}

void RadioGroup::layoutButtons()
{
    // Items fill the columns top to bottom, sharing the space under the caption.
    const int items = count();
    if (items == 0)
        return;
    const int rows = (items + m_columns - 1) / m_columns;
    const int top = fontMetrics().height();
    const int left = 8;
    const int columnWidth = (width() - 2 * left) / m_columns;
    const int rowHeight = std::max(1, (height() - top - 4) / rows);
    for (int i = 0; i < items; ++i) {
        const int column = i / rows;
        const int row = i % rows;
        m_group->button(i)->setGeometry(left + column * columnWidth, top + row * rowHeight, columnWidth, rowHeight);
    }
}
