#pragma once

// libxlsxwriter prints its failures in English on the error output
// ("[ERROR] workbook_close(): ...") before the export says them in
// Portuguese. While this guard lives the process's error output (the
// descriptor, so the library's own stream too) goes nowhere.
class QuietStandardError
{
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError &) = delete;
    QuietStandardError &operator=(const QuietStandardError &) = delete;

private:
    int m_saved = -1; // the error output's descriptor while it is set aside
};
