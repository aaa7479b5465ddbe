// The window carries the application icon, built in at every size the desktop asks for.

#include "tests/mainwindow/TestSupport.h"

#include <QIcon>

using namespace quorvane_test;

class TestAppIcon : public QObject {
    Q_OBJECT

private slots:
    void windowHasTheApplicationIcon()
    {
        TWindowFixture f;
        QVERIFY(f.Start());
        const QIcon icon = f.window->windowIcon();
        QVERIFY(!icon.isNull());
        const QList<QSize> sizes = icon.availableSizes();
        for (int size : {16, 32, 48, 256}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
            // the resource holds a real picture, not an empty placeholder
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY(image.pixelColor(size / 2, size / 2).alpha() > 0);
        }
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
