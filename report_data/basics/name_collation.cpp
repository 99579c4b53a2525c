#include "name_collation.h"

#include <QChar>

#include <algorithm>
#include <iterator>

namespace {

// Punctuation and symbols in the order of the common collation tables; any
// other comes after them, by code point.
constexpr char16_t punctuationOrder[] = u"_-,;:!?.'\"()[]{}@*/\\&#%`^+<=>|~$";

// Accents in the order of the common collation tables; none comes first.
constexpr char16_t accentOrder[] = {0x0301, 0x0300, 0x0306, 0x0302, 0x030C, 0x030A, 0x0308,
                                    0x030B, 0x0303, 0x0307, 0x0327, 0x0328, 0x0304};

void putWeight(QByteArray &key, int weight)
{
    key.append(char(weight >> 8));
    key.append(char(weight & 0xFF));
}

int accentWeight(char16_t mark)
{
    for (size_t i = 0; i < std::size(accentOrder); ++i)
        if (accentOrder[i] == mark)
            return 3 + int(i);
    return 0x40 + (mark & 0xFF);
}

} // namespace

QByteArray portugueseSortKey(const QString &name)
{
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QByteArray primary, accents, cases;
    for (qsizetype i = 0; i < decomposed.size(); ++i) {
        const QChar c = decomposed[i];
        if (c.isMark()) {
            // Belongs to the character before it: its accent weight.
            if (!accents.isEmpty())
                accents[accents.size() - 1] = char(accentWeight(c.unicode()));
            continue;
        }
        int weight;
        if (c.isSpace()) {
            weight = 0x0202;
        } else if (c.isDigit() && c.digitValue() >= 0) {
            weight = 0x0500 + c.digitValue();
        } else if (c.isLetter()) {
            const char16_t lower = c.toLower().unicode();
            weight = lower >= u'a' && lower <= u'z' ? 0x0600 + (lower - u'a') : 0x1000 + (lower & 0xEFFF);
        } else {
            const auto *end = std::end(punctuationOrder) - 1;
            const auto *at = std::find(std::begin(punctuationOrder), end, c.unicode());
            weight = at != end ? 0x0300 + int(at - std::begin(punctuationOrder)) : 0x0400 + (c.unicode() & 0xFF);
        }
        putWeight(primary, weight);
        accents.append(char(2));
        cases.append(char(c.isUpper() ? 3 : 2));
    }
    // Levels apart by bytes below every weight (each has a high byte of 2 or
    // more), so a name that begins another comes first.
    return primary + QByteArray(2, '\1') + accents + '\1' + cases;
}
