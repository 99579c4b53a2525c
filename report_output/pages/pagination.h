#pragma once

// Which working-table rows go on which page: the header band tops every page,
// detail bands follow it, and a page ends when the next detail band would
// cross the bottom margin. Sizes are in design pixels; no painter involved.
class Pagination
{
public:
    struct Geometry {
        double pageHeight;
        double bottomMargin;
        double detailTop; // where the first detail band starts on a page
        double detailHeight;
        double footerHeight = 0; // room kept above the bottom margin for a footer
    };
    struct Range {
        int first; // index of the first row on the page
        int count; // rows on the page, 0 on an empty report's only page
        friend bool operator==(const Range &, const Range &) = default;
    };

    Pagination() = default;
    Pagination(int rowCount, const Geometry &geometry);

    // The report's own page geometry, with or without the page footer.
    static Pagination forReport(int rowCount, bool withFooter = false);

    int rowsPerPage() const { return m_rowsPerPage; }
    int pageCount() const { return m_pageCount; }
    Range rows(int page) const;

private:
    int m_rowCount = 0;
    int m_rowsPerPage = 1;
    int m_pageCount = 1; // an empty report still prints its header
};
