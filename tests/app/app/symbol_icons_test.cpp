// The symbol table: every line names a picture that is compiled in, icons
// take the palette's text colour, and the "symbolName" property sets a
// widget's icon.

#include "app/app/symbol_icons.hpp"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/app/app_shell.hpp"

using namespace orvane::app;

// Two tests change the application for the rest of the process: one sets its palette, another
// installs the property watcher. Tests placed after them run with both in effect.
class SymbolIconsTest : public QObject {
    Q_OBJECT
private slots:
    void everyNameDraws();
    void tintedToTheColourAsked();
    void propertySetsTheIcon();
    void trayPictureShowsTheCount();
};

void SymbolIconsTest::everyNameDraws() {
    const QStringList names = SymbolIcons::names();
    // These names are spelled out because the loop below walks only what names() returns and so
    // could not notice one that has gone missing.
    for (const QString name : {"square.grid.2x2", "square.grid.2x2.fill", "hammer", "sparkles", "viewfinder",
                               "paintbrush.pointed", "wrench.and.screwdriver"})
        QVERIFY2(names.contains(name), qPrintable(name));
    for (const QString& name : names) {
        const QImage image = SymbolIcons::image(name, QSize(22, 22), Qt::black);
        QVERIFY2(!image.isNull(), qPrintable(name));
        // Alpha decides whether something was drawn, since black ink and an empty pixel can both
        // have colour 0. The search stops at the first pixel that is not fully transparent.
        bool drawn = false;
        for (int y = 0; y < image.height() && !drawn; ++y)
            for (int x = 0; x < image.width() && !drawn; ++x) drawn = qAlpha(image.pixel(x, y)) > 0;
        QVERIFY2(drawn, qPrintable(name + " is blank"));
    }
    QVERIFY(!SymbolIcons::has("no.such.symbol"));
    QVERIFY(SymbolIcons::icon("no.such.symbol").isNull());
}

void SymbolIconsTest::tintedToTheColourAsked() {
    const QImage image = SymbolIcons::image("square.grid.2x2.fill", QSize(44, 44), QColor(10, 200, 30));
    // Every drawn pixel carries the colour (premultiplied by its coverage).
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only opaque pixels are compared, because premultiplying rounds the colour at soft
            // edges. With alpha 20, a red of 10 is stored as 1 and reads back as about 13.
            if (pixel.alpha() == 255) QCOMPARE(pixel.rgb(), QColor(10, 200, 30).rgb());
        }
    }
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(200, 0, 0));
    QApplication::setPalette(palette);
    const QImage fromPalette = SymbolIcons::icon("square.grid.2x2.fill").pixmap(44, 44).toImage();
    // The pixel at (10, 10) has to lie on a fully covered part of this picture; a changed drawing
    // may need another point.
    QCOMPARE(fromPalette.pixelColor(10, 10).rgb(), QColor(200, 0, 0).rgb());
}

void SymbolIconsTest::propertySetsTheIcon() {
    // Has to come before setProperty(), as it is the watcher that turns the property into an icon.
    SymbolIcons::installPropertyWatcher(qApp);
    QPushButton button;
    QVERIFY(button.icon().isNull());
    button.setProperty(SymbolIcons::kProperty, "hammer");
    QVERIFY(!button.icon().isNull());
    QLabel label;
    SymbolIcons::setSymbol(&label, "sparkles");
    QVERIFY(!label.pixmap().isNull());
}

void SymbolIconsTest::trayPictureShowsTheCount() {
    // Colour and size are the same in all three calls, so any difference between the pictures
    // comes from the count.
    const QImage none = AppShell::trayImage(0, Qt::white, 22);
    const QImage one = AppShell::trayImage(1, Qt::white, 22);
    const QImage many = AppShell::trayImage(23, Qt::white, 22);
    QVERIFY(!none.isNull());
    QVERIFY(none != one);
    QVERIFY(one != many);
}

// The tests use widgets, pixmaps and the application palette, so they need the full QApplication
// this macro creates.
QTEST_MAIN(SymbolIconsTest)
#include "symbol_icons_test.moc"
