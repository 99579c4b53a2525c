/*
 * Merges several sorted parts into one by repeatedly taking the smallest first row. Texts are
 * first moved to one shared pool and each distinct name gets an integer rank, so the order check
 * and the merge compare integers instead of strings. The parts' rows are consumed on success.
 */
#include "source_merge.h"

#include <QByteArray>

#include <algorithm>
#include <utility>

bool mergeByName(std::vector<SourceRows> &parts, SourceRows &into)
{
    constexpr int NameSlot = SourceRows::NameText;
    into.clear();
    // One pool for all parts.
    std::vector<std::vector<std::int32_t>> pooled(parts.size());
    size_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        // pooled[i][t] becomes the shared index of text t of part i.
        for (std::int32_t t = 0; t < parts[i].pool.size(); ++t)
            pooled[i].push_back(into.pool.intern(parts[i].pool.at(t)));
        total += parts[i].rows.size();
    }

    // Each name's rank in the engine's BINARY order: its UTF-8 bytes compared.
    std::vector<std::int32_t> rank(size_t(into.pool.size()), -1);
    std::vector<std::pair<QByteArray, std::int32_t>> names;
    for (size_t i = 0; i < parts.size(); ++i) {
        for (const SourceRows::Stored &row : parts[i].rows) {
            const std::int32_t name = pooled[i][size_t(row.texts[NameSlot])];
            // -1 marks a name not yet seen; the 0 is a placeholder that keeps it from being listed
            // twice until sorting gives the real rank.
            if (rank[size_t(name)] < 0) {
                rank[size_t(name)] = 0;
                names.emplace_back(into.pool.at(name).toUtf8(), name);
            }
        }
    }
    // Bytes decide, not the alphabet: "Zinco" sorts before "abacate", and "É" after both.
    std::sort(names.begin(), names.end());
    for (size_t r = 0; r < names.size(); ++r)
        rank[size_t(names[r].second)] = std::int32_t(r);
    auto rankOf = [&](size_t part, size_t row) {
        return rank[size_t(pooled[part][size_t(parts[part].rows[row].texts[NameSlot])])];
    };

    for (size_t i = 0; i < parts.size(); ++i) {
        for (size_t r = 1; r < parts[i].rows.size(); ++r) {
            // Equal neighbours are fine. All parts are checked before any row is taken, so a false
            // return leaves them intact.
            if (rankOf(i, r) < rankOf(i, r - 1)) {
                into.clear();
                return false;
            }
        }
    }

    // Equal names: the earlier range first.
    auto headRank = [&](size_t part) {
        return rank[size_t(pooled[part][size_t(parts[part].rows.front().texts[NameSlot])])];
    };
    for (size_t n = 0; n < total; ++n) {
        size_t best = parts.size();
        for (size_t i = 0; i < parts.size(); ++i) {
            // The strict comparison keeps the earlier part on a tie: first rows ranked 2, 0, 0
            // pick part 1. The empty test must come first, as headRank reads the front row.
            if (!parts[i].rows.empty() && (best == parts.size() || headRank(i) < headRank(best)))
                best = i;
        }
        SourceRows::Stored row = parts[best].rows.front();
        parts[best].rows.pop_front();
        // The copied row still holds its part's indexes, which mean nothing in the shared pool.
        for (std::int32_t &text : row.texts)
            text = pooled[best][size_t(text)];
        into.rows.push_back(row);
    }
    // Warnings in range order, as one statement would have met the values.
    for (const SourceRows &part : parts)
        into.warnings.merge(part.warnings);
    return true;
}
