#include "report_order.h"

#include "name_collation.h"
#include "working_table.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <vector>

namespace ReportOrder {

void sort(WorkingTable &table)
{
    const int count = table.rowCount();
    // One collation key per distinct name: far fewer names than rows, and a
    // key compares much faster than the collator does.
    QHash<QString, int> nameIndex;
    std::vector<QString> names;
    std::vector<int> nameOf(static_cast<size_t>(count));
    for (int row = 0; row < count; ++row) {
        const QString &name = table.row(row).descricao;
        auto it = nameIndex.constFind(name);
        if (it == nameIndex.constEnd()) {
            it = nameIndex.insert(name, int(names.size()));
            names.push_back(name);
        }
        nameOf[size_t(row)] = it.value();
    }

    std::vector<QByteArray> keys;
    keys.reserve(names.size());
    for (const QString &name : names)
        keys.push_back(portugueseSortKey(name));
    std::vector<int> byName(names.size());
    std::iota(byName.begin(), byName.end(), 0);
    std::sort(byName.begin(), byName.end(), [&](int a, int b) {
        if (const int c = keys[size_t(a)].compare(keys[size_t(b)]))
            return c < 0;
        return names[size_t(a)] < names[size_t(b)];
    });
    std::vector<int> nameRank(names.size());
    for (size_t r = 0; r < byName.size(); ++r)
        nameRank[size_t(byName[r])] = int(r);

    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const WorkingTable::Row &x = table.row(a), &y = table.row(b);
        const int nx = nameRank[size_t(nameOf[size_t(a)])], ny = nameRank[size_t(nameOf[size_t(b)])];
        return std::tie(nx, x.codigo, x.mes, x.cfop) < std::tie(ny, y.codigo, y.mes, y.cfop);
    });
    table.reorder(order);
}

} // namespace ReportOrder
