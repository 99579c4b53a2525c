#include "terminal_progress.h"

#include "console.h"

#include <cstdio>

TerminalProgress::TerminalProgress(bool wanted, const StopSignals &stop)
    : m_enabled(wanted && prepareProgressConsole()), m_stop(stop)
{
    m_elapsed.start();
    m_sinceDraw.start();
}

void TerminalProgress::setStage(const QString &stage)
{
    m_stage = stage;
    m_maximum = m_position = 0;
    draw();
}

void TerminalProgress::setMaximum(int maximum) { m_maximum = maximum; }
void TerminalProgress::setPosition(int position) { m_position = position; }
void TerminalProgress::advance() { ++m_position; }

void TerminalProgress::setBusy(bool busy)
{
    m_busy = busy;
    draw();
}

void TerminalProgress::processEvents()
{
    if (m_enabled && m_sinceDraw.elapsed() >= 200)
        draw();
}

void TerminalProgress::draw()
{
    if (!m_enabled)
        return;
    m_sinceDraw.restart();
    const int percent = m_maximum > 0 ? int(qint64(m_position) * 100 / m_maximum) : 0;
    const int width = 30;
    const int filled = percent * width / 100;
    const QByteArray bar = QByteArray(filled, '#') + QByteArray(width - filled, '-');
    const qint64 seconds = m_elapsed.elapsed() / 1000;
    if (m_busy) {
        // The elapsed time ticks, so a long statement does not look stuck.
        std::fprintf(stderr, "\r%-12s %02lld:%02lld\033[K", "Consultando...", seconds / 60, seconds % 60);
        std::fflush(stderr);
        m_drawn = true;
        return;
    }
    std::fprintf(stderr, "\r%-12s [%s] %3d%%  %d/%d linhas  %02lld:%02lld", consoleText(m_stage).constData(),
                 bar.constData(), percent, m_position, m_maximum, seconds / 60, seconds % 60);
    std::fflush(stderr);
    m_drawn = true;
}

void TerminalProgress::finish()
{
    if (m_enabled && m_drawn) {
        m_position = m_maximum;
        draw();
        std::fputs("\n", stderr);
        m_drawn = false;
    }
}
