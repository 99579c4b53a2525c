#include "pagination.h"

#include "report_template.h"

#include <algorithm>
#include <cmath>

Pagination::Pagination(int rowCount, const Geometry &geometry) : m_rowCount(std::max(rowCount, 0))
{
    const double room = geometry.pageHeight - geometry.bottomMargin - geometry.footerHeight - geometry.detailTop;
    // The tiny tolerance keeps a band that ends exactly on the margin on the page.
    m_rowsPerPage = std::max(1, int(std::floor(room / geometry.detailHeight + 1e-9)));
    m_pageCount = std::max(1, (m_rowCount + m_rowsPerPage - 1) / m_rowsPerPage);
}

Pagination Pagination::forReport(int rowCount, bool withFooter)
{
    using namespace ReportTemplate;
    const QRect detail = detailBand().box;
    return Pagination(rowCount,
                      {double(PageHeight), mmToDesign(MarginBottomMm), double(detail.top()), double(detail.height()),
                       withFooter ? double(FooterHeight) : 0.0});
}

Pagination::Range Pagination::rows(int page) const
{
    const int first = std::clamp(page, 0, m_pageCount - 1) * m_rowsPerPage;
    return {first, std::clamp(m_rowCount - first, 0, m_rowsPerPage)};
}
