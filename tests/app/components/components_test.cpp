#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "app/app/symbol_icons.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/quit_action_button.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/style.hpp"
#include "app/components/tool_builders.hpp"
#include "app/components/tool_icon_view.hpp"
#include "core/catalog/builtin_catalog.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;

namespace {

// Sends the event straight to the widget, so the result does not depend on where the real cursor
// is. Delivery is synchronous: the hover flag can be checked right after the call, though the
// colours may still be changing.
void hover(QWidget* w, bool inside) {
    if (inside) {
        QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(w, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
    }
}

// A 64-point symbol tile as the views paint it.
QImage tile(const QString& symbol) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    ToolIconView::paintTile(painter, QRectF(0, 0, 64, 64), symbol, std::nullopt);
    return image;
}

int opaquePixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

}  // namespace

class ComponentsTest : public QObject {
    Q_OBJECT

private slots:
    void iconSymbolOrder_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("no manifest") << 0 << "hammer";
        QTest::newRow("manifest without symbol: category") << 1 << "viewfinder";
        QTest::newRow("manifest symbol beats category") << 2 << "globe";
        QTest::newRow("empty manifest symbol: category") << 3 << "viewfinder";
        QTest::newRow("symbol without a picture: category") << 4 << "viewfinder";
    }
    void iconSymbolOrder() {
        QFETCH(int, shape);
        QFETCH(QString, symbol);
        ManagedTool tool =
            shape == 0 ? localOnlyTool("proj") : catalogTool("snap", "截图", "Snap", ToolCategory::capture);
        if (shape == 2) tool.manifest->iconSymbol = "globe";
        if (shape == 3) tool.manifest->iconSymbol = "";
        if (shape == 4) tool.manifest->iconSymbol = "no.such.symbol";
        ToolIconView view(tool, std::nullopt, 32);
        QCOMPARE(view.symbolName(), symbol);
        QVERIFY(!view.hasImage());
    }

    // What a new user sees first: the built-in tools, and every category's fallback.
    void catalogSymbolsDrawAGlyph() {
        std::vector<std::pair<std::string, ManagedTool>> cases;
        for (const ToolManifest& m : BuiltinCatalog::makeOfficialSeed().tools) {
            QVERIFY(m.iconSymbol.has_value());
            ManagedTool tool;
            tool.id = m.id;
            tool.manifest = m;
            cases.emplace_back(*m.iconSymbol, tool);
        }
        QCOMPARE(cases.size(), std::size_t(2));
        for (ToolCategory category : ToolCategory::allCases()) {
            cases.emplace_back(std::string(category.symbolName()), catalogTool("c", "类", "C", category));
        }
        const QImage blank = tile(QString());
        for (const auto& [symbol, tool] : cases) {
            const QString name = QString::fromStdString(symbol);
            QVERIFY2(opaquePixels(SymbolIcons::image(name, QSize(22, 22), Qt::black)) > 10, qPrintable(name));
            ToolIconView view(tool, std::nullopt, 64);
            QCOMPARE(view.symbolName(), name);
            QVERIFY2(tile(view.symbolName()) != blank, qPrintable(name + " draws an empty tile"));
        }
    }

    void unknownSymbolDrawsTheFallback() {
        ManagedTool tool = catalogTool("snap", "截图", "Snap", ToolCategory::capture);
        tool.manifest->iconSymbol = "no.such.symbol";
        ToolIconView unknown(tool, std::nullopt, 64);
        QCOMPARE(tile(unknown.symbolName()), tile(QStringLiteral("viewfinder")));
        QVERIFY(tile(QStringLiteral("viewfinder")) != tile(QStringLiteral("hammer")));
        ToolIconView bare(localOnlyTool("proj"), std::nullopt, 64);
        QCOMPARE(tile(bare.symbolName()), tile(QStringLiteral("hammer")));
        QVERIFY(tile(QStringLiteral("hammer")) != tile(QString()));
    }

    void imageWinsOverSymbol() {
        ManagedTool tool = catalogTool("snap", "截图", "Snap", ToolCategory::capture);
        tool.manifest->iconSymbol = "star.fill";
        // Four times as wide as it is high, so the icon also meets an image that does not fit its
        // square tile.
        QImage wide(40, 10, QImage::Format_ARGB32);
        wide.fill(Qt::blue);
        ToolIconView view(tool, wide, 64);
        QVERIFY(view.hasImage());
        // With an image the symbol name is empty, even though the manifest supplies one.
        QCOMPARE(view.symbolName(), QString());
    }

    void runningDot_data() {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("state");  // 0 not installed, 1 installed stopped, 2 running
        QTest::addColumn<bool>("dot");
        QTest::addColumn<qreal>("diameter");
        // The diameters fit the larger of 8 and 0.23 × size: 32 gives 7.36 and 34 gives 7.82, both
        // raised to 8, while 64 gives 14.72.
        QTest::newRow("32 running") << 32.0 << 2 << true << 8.0;
        QTest::newRow("34 running") << 34.0 << 2 << true << 8.0;
        QTest::newRow("64 running") << 64.0 << 2 << true << 14.72;
        QTest::newRow("64 installed, stopped") << 64.0 << 1 << false << 14.72;
        QTest::newRow("32 not installed") << 32.0 << 0 << false << 8.0;
    }
    void runningDot() {
        QFETCH(qreal, size);
        QFETCH(int, state);
        QFETCH(bool, dot);
        QFETCH(qreal, diameter);
        ManagedTool tool = catalogTool("snap", "截图", "Snap");
        if (state > 0) tool.installed = installedApp(tool.bundleId, "1.0", state == 2);
        ToolIconView view(tool, std::nullopt, size);
        QCOMPARE(view.showsRunningDot(), dot);
        // The dot widget exists and has its diameter even when it is not displayed, which is why
        // the stopped and not-installed rows state one too.
        auto* runningDot = view.findChild<RunningDot*>("runningDot");
        QVERIFY(runningDot);
        // Compared with a tolerance because 14.72 has no exact binary form.
        QVERIFY(qAbs(runningDot->diameter() - diameter) < 1e-9);
        QCOMPARE(runningDot->toolTip(), QStringLiteral("正在运行"));
        // The dot overhangs the tile's corner by 2 and never resizes the view.
        const int edge = static_cast<int>(std::ceil(size + 2));
        QCOMPARE(view.size(), QSize(edge, edge));
        // QRect::right() is the last column inside the rectangle, so 1 is added to get the outer
        // edge. At size 64 the view is 66 wide and the dot must end exactly there.
        QCOMPARE(runningDot->geometry().right() + 1, edge);
        QCOMPARE(runningDot->geometry().bottom() + 1, edge);
    }

    void dotFollowsTheRunningState() {
        ManagedTool tool = catalogTool("snap", "截图", "Snap");
        tool.installed = installedApp(tool.bundleId, "1.0", false);
        ToolIconView view(tool, std::nullopt, 32);
        const QSize before = view.size();
        QVERIFY(!view.showsRunningDot());
        tool.installed->isRunning = true;
        // The changed tool is handed over again; altering the local copy alone is not what updates
        // the view.
        view.setTool(tool, std::nullopt);
        QVERIFY(view.showsRunningDot());
        // A dot that changed the size would shift the layout whenever a tool started or stopped.
        QCOMPARE(view.size(), before);
    }

    void pillKeepsOutsideTextOnOneLine() {
        StatusPill pill(QStringLiteral("feature/x\nINJECTED\tline"), style::named(style::Named::accent), false);
        // The line break and the tab each become one space.
        QCOMPARE(pill.text(), QStringLiteral("feature/x INJECTED line"));
        QVERIFY(!pill.showsDot());
        // A plain one-word pill gives the height of a single line in the current font, so no pixel
        // count is written down.
        const int oneLineHeight = StatusPill(QStringLiteral("main"), Qt::green, false).sizeHint().height();
        QCOMPARE(pill.sizeHint().height(), oneLineHeight);
        // At its minimum size the pill must shorten the text, and at its size hint it must show
        // all of it.
        pill.resize(pill.minimumSizeHint());
        QVERIFY(pill.isElided());
        pill.resize(pill.sizeHint());
        QVERIFY(!pill.isElided());
    }

    void pillDotAddsWidth() {
        StatusPill plain(QStringLiteral("运行中"), Qt::green, false);
        StatusPill dotted(QStringLiteral("运行中"), Qt::green, true);
        QCOMPARE(dotted.sizeHint().width() - plain.sizeHint().width(), 9);  // 5 dot + 4 gap
    }

    void quitButtonHoverColours_data() {
        QTest::addColumn<bool>("compact");
        QTest::newRow("compact") << true;
        QTest::newRow("regular") << false;
    }
    void quitButtonHoverColours() {
        QFETCH(bool, compact);
        int clicks = 0;
        QuitActionButton button(QStringLiteral("关闭"), QStringLiteral("关闭 截图"), compact, [&] { ++clicks; });
        const QColor red = style::named(style::Named::red);
        const QColor neutralFill = style::withAlpha(style::controlBackground(), 0.92);
        const QColor neutralBorder = style::withAlpha(style::foreground(style::Foreground::primary), 0.14);
        const QColor primary = style::foreground(style::Foreground::primary);
        QCOMPARE(button.helpText(), QStringLiteral("关闭 截图"));
        QCOMPARE(button.fillColor(), neutralFill);
        QCOMPARE(button.borderColor(), neutralBorder);
        QCOMPARE(button.labelColor(), primary);
        QCOMPARE(button.symbolColor(), red);

        hover(&button, true);
        QVERIFY(button.isHovered());
        // The fill changes over time, so it is polled for up to a second. The other colours are
        // compared just once afterwards, so they must have arrived together with it.
        QTRY_COMPARE_WITH_TIMEOUT(button.fillColor(), red, 1000);
        QCOMPARE(button.borderColor(), red);
        QCOMPARE(button.labelColor(), QColor(Qt::white));
        QCOMPARE(button.symbolColor(), QColor(Qt::white));

        hover(&button, false);
        QVERIFY(!button.isHovered());
        QTRY_COMPARE_WITH_TIMEOUT(button.fillColor(), neutralFill, 1000);
        QCOMPARE(button.labelColor(), primary);

        // The callback runs during the click, so the counter can be read at once.
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(clicks, 1);
    }

    void quitButtonCompactIsSmaller() {
        // Both buttons have the same label, so the compact flag alone accounts for the difference
        // in size.
        QuitActionButton compact(QStringLiteral("关闭"), {}, true, {});
        QuitActionButton regular(QStringLiteral("关闭"), {}, false, {});
        QVERIFY(compact.sizeHint().width() < regular.sizeHint().width());
        QVERIFY(compact.sizeHint().height() < regular.sizeHint().height());
        QCOMPARE(compact.font().pixelSize(), style::pixelSize(style::TextStyle::caption2));
        QCOMPARE(regular.font().pixelSize(), style::pixelSize(style::TextStyle::caption));
    }

    void oneLineLabelShowsHostileTextFlat_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("shown");
        // Each control character becomes its own space, with no merging or trimming, so "\r\n"
        // leaves two at the end.
        QTest::newRow("line breaks") << QStringLiteral("Evil\nName\r\n") << QStringLiteral("Evil Name  ");
        // The literal is split because a hex escape takes in all hex digits after it: "\x07b"
        // would be read as one character, not as a control followed by "b".
        QTest::newRow("controls") << QStringLiteral(
                                         "a\x07"
                                         "b\x1b"
                                         "c")
                                  << QStringLiteral("a b c");
        // These two separators break lines in Qt text although they are not ASCII controls.
        QTest::newRow("unicode separators") << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a b c");
        QTest::newRow("markup stays literal") << QStringLiteral("<b>x</b>") << QStringLiteral("<b>x</b>");
    }
    void oneLineLabelShowsHostileTextFlat() {
        QFETCH(QString, input);
        QFETCH(QString, shown);
        OneLineLabel label(input);
        QCOMPARE(label.fullText(), shown);
        QCOMPARE(label.textFormat(), Qt::PlainText);
        // At the size hint nothing is cut, so the visible text must equal the full text.
        label.resize(label.sizeHint());
        QCOMPARE(label.text(), shown);
        QVERIFY(!label.isElided());
    }

    void toolTipsShowMarkupAsWritten() {
        // Repeated so that the text is far wider than the 60 pixels given below and has to be
        // shortened.
        const QString hostile = QStringLiteral("<b>x</b><img src=a>").repeated(10);
        OneLineLabel label(hostile);
        label.resize(60, label.sizeHint().height());
        QVERIFY(label.isElided());
        // Qt tool tips detect rich text by themselves, so the markup has to be escaped to appear
        // literally. helpText() keeps the raw string, and only the tool tip gets the escaped one.
        QVERIFY(label.toolTip().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));
        QVERIFY(!label.toolTip().contains(QStringLiteral("<b>")));
        QuitActionButton button(QStringLiteral("关闭"), QStringLiteral("关闭 <b>x</b>"), true, {});
        QCOMPARE(button.helpText(), QStringLiteral("关闭 <b>x</b>"));
        QVERIFY(button.toolTip().contains(QStringLiteral("&lt;b&gt;")));
    }

    void oneLineLabelElidesToItsWidth() {
        const QString longName = QString(QStringLiteral("非常长的工具名称")).repeated(20);
        OneLineLabel label(longName);
        const int oneLine = label.sizeHint().height();
        label.resize(120, oneLine);
        QVERIFY(label.isElided());
        // U+2026 is the ellipsis, and it replaces the end of the name rather than its middle.
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        QCOMPARE(label.toolTip(), style::plainToolTip(longName));
        QVERIFY(label.sizeHint().height() == oneLine);
        // The minimum has to be below the width used here, or a layout could not squeeze a long
        // name.
        QVERIFY(label.minimumSizeHint().width() < 120);
    }
};

QTEST_MAIN(ComponentsTest)
#include "components_test.moc"
