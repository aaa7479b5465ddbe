// Showing a long report in the desktop's message box: from the report text to the box
// on screen and painted, for reports of growing length. Prints the median of several
// runs, wall clock and thread CPU time (the CPU figure is the one to compare on a
// shared machine).
//
//   bench_reportbox [lines...]     default 1000 10000 100000 200000
//   (QT_QPA_PLATFORM=offscreen works; a real display shows the same box)

#include "platform/widgets/UiPlatform.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

QString Report(int lines)
{
    QString text = QStringLiteral("Misaligned identifiers: \r\n");
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("0x%1 [4] Module%2_Variable_%3\r\n")
                    .arg(0xA0000001u + 2u * static_cast<unsigned>(i), 8, 16, QLatin1Char('0'))
                    .arg(i % 97)
                    .arg(i);
    return text;
}

double CpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(QString::fromLocal8Bit(argv[i]).toInt());
    if (sizes.empty())
        sizes = {1000, 10000, 100000, 200000};

    std::printf("%10s %12s %12s %10s\n", "lines", "wall ms", "cpu ms", "height px");
    for (const int lines : sizes) {
        const QString text = Report(lines);
        std::vector<double> wall, cpu;
        int height = 0;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const double cpu0 = CpuMs();
            {
                TScrollingMessageBox box(nullptr, QStringLiteral("Quorvane"), text,
                                         TMsgIcon::Information, TMsgButtons::Ok);
                box.show();
                QElapsedTimer exposed;
                exposed.start();
                while (!(box.windowHandle() && box.windowHandle()->isExposed()) && exposed.elapsed() < 5000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                box.repaint(); // painted once, as the user first sees it
                QCoreApplication::processEvents();
                height = box.frameGeometry().height();
                box.close();
            }
            cpu.push_back(CpuMs() - cpu0);
            wall.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%10d %12.1f %12.1f %10d\n", lines, Median(wall), Median(cpu), height);
    }
    return 0;
}
