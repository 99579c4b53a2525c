#pragma once

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

// A captioned box of mutually exclusive choices laid out in columns, read
// and set by item index (-1: none).
class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    RadioGroup(const QString &caption, const QStringList &items, int columns, QWidget *parent = nullptr);

    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton *button(int index) const;
    int count() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutButtons();

    QButtonGroup *m_group;
    int m_columns;
};
