#include "kiosk/KioskLayout.h"

#include <algorithm>
#include <cmath>

namespace kiosklayout {

namespace {

using namespace kioskdesign;

constexpr int DesignWidth = Client.width();
constexpr int DesignHeight = Client.height();
constexpr QRect DesignResult = Result;
constexpr int TileWidth = Tile.width();
constexpr int TileHeight = Tile.height();

// What must be seen whole: the footer's pieces side by side, and the result panel's drawn part
// (the price frame down to the designation) between the strips.
constexpr int FooterPiecesWidth = AnimationWidth + BarcodePanelWidth + FooterPictureWidth + ButtonWidth; // 1008
constexpr int DrawnTop = Frame.top();                                  // 71
constexpr int DrawnBottom = PriceRowHeight + DesignationHeight;        // 390
constexpr int NeededHeight = HeaderHeight + FooterHeight + DrawnBottom - DrawnTop; // 564

} // namespace

double scaleFor(QSize client)
{
    if (client.isEmpty())
        return 1;
    const double w = client.width();
    const double h = client.height();
    // The largest factor at which everything is whole.
    const double fits = std::min(w / FooterPiecesWidth, h / NeededHeight);
    if (fits < 1)
        return fits;
    // The design's own sizes up to the screen it was drawn for; beyond it, growing with the screen.
    const QSize screen = client.width() >= client.height() ? DesignScreen : DesignScreenStanding;
    const double grows = std::min(w / screen.width(), h / screen.height());
    return std::min(std::max(1.0, grows), fits);
}

int scaled(int designPixels, double scale)
{
    if (scale == 1)
        return designPixels;
    const int pixels = int(std::lround(designPixels * scale));
    return designPixels > 0 ? std::max(1, pixels) : pixels;
}

QSize restoredClient(QSize available)
{
    // A frame's guess: its borders and title bar.
    return Client.boundedTo(available - QSize(16, 40)).expandedTo(QSize(320, 240));
}

QRect Layout::drawnPart() const
{
    return QRect(result.left(), result.top() + frame.top(), result.width(),
                 priceRowHeight + designationHeight - frame.top());
}

namespace {

Layout layoutAt(QSize client, double s)
{
    Layout l;
    l.scale = s;
    const auto px = [s](int design) { return scaled(design, s); };
    const auto rect = [&px](const QRect &design) {
        return QRect(px(design.left()), px(design.top()), px(design.width()), px(design.height()));
    };
    const int w = client.width();
    const int h = client.height();

    l.header = QRect(0, 0, w, px(HeaderHeight));
    l.footer = QRect(0, h - px(FooterHeight), w, px(FooterHeight));
    l.idle = QRect(0, l.header.bottom() + 1, w, std::max(0, l.footer.top() - l.header.bottom() - 1));

    l.animationWidth = px(AnimationWidth);
    l.barcodePanelWidth = px(BarcodePanelWidth);
    l.footerPictureWidth = px(FooterPictureWidth);
    l.buttonWidth = px(ButtonWidth);
    l.barcodeFieldAt = QPoint(px(BarcodeFieldAt.x()), px(BarcodeFieldAt.y()));
    l.barcodeFieldWidth = px(BarcodeFieldWidth);

    l.priceRowHeight = px(PriceRowHeight);
    l.notRegisteredHeight = px(NotRegisteredHeight);
    l.designationHeight = px(DesignationHeight);
    l.frame = rect(Frame);
    l.framePen = px(FramePen);
    l.suffix = rect(Suffix);
    l.priceBox = rect(PriceBox);

    l.priceFont = PriceFont.at(px(PriceFont.pixels));
    l.suffixFont = SuffixFont.at(px(SuffixFont.pixels));
    l.notRegisteredFont = NotRegisteredFont.at(px(NotRegisteredFont.pixels));
    l.designationFont = DesignationFont.at(px(DesignationFont.pixels));
    l.smallestDesignationFont = px(SmallestDesignationPixels);
    l.weighedLineHeight = px(WeighedLineHeight);
    l.weighedLineFont = WeighedLineFont.at(px(WeighedLineFont.pixels));
    l.smallestWeighedLineFont = px(SmallestWeighedLinePixels);
    l.barcodeFont = BarcodeFont.at(px(BarcodeFont.pixels));
    l.smallestBarcodeFont = px(SmallestBarcodePixels);
    l.banner = QSize(px(Banner.width()), px(Banner.height()));
    l.buttonBox = QSize(l.buttonWidth, px(FooterHeight));

    // The result panel's centre keeps its fraction of the client area, (544, 390.5) of 1119 x 722,
    // and its drawn part stays between the strips and inside the window.
    const QSize result(px(DesignResult.width()), px(DesignResult.height()));
    const double centreX = (DesignResult.left() + DesignResult.width() / 2.0) * w / DesignWidth;
    const double centreY = (DesignResult.top() + DesignResult.height() / 2.0) * h / DesignHeight;
    int left = int(std::lround(centreX - (s == 1 ? DesignResult.width() / 2.0 : result.width() / 2.0)));
    int top = int(std::lround(centreY - (s == 1 ? DesignResult.height() / 2.0 : result.height() / 2.0)));
    left = std::clamp(left, 0, std::max(0, w - result.width()));
    const int highest = l.header.bottom() + 1 - l.frame.top();
    const int lowest = l.footer.top() - (l.priceRowHeight + l.designationHeight);
    top = std::max(highest, std::min(top, lowest));
    l.result = QRect(QPoint(left, top), result);
    // The weighed line lies whole above the footer: what it lacks of room under the designation
    // is taken from the designation's height.
    const int roomUnder = l.footer.top() - (top + l.priceRowHeight + l.designationHeight);
    l.weighedDesignationHeight = l.designationHeight - std::clamp(l.weighedLineHeight - roomUnder, 0, l.weighedLineHeight);

    // The idle tile, centred in the idle panel, whole.
    l.tileScale = std::min({s, double(w) / TileWidth, double(l.idle.height()) / TileHeight});
    l.tileScale = std::max(0.0, l.tileScale);
    return l;
}

// Whether the pieces, each rounded on its own, still lie whole.
bool whole(const Layout &l, QSize client)
{
    const bool footerFits = l.animationWidth + l.barcodePanelWidth + l.footerPictureWidth + l.buttonWidth <= client.width();
    const QRect drawn = l.drawnPart();
    return footerFits && drawn.top() >= l.header.bottom() + 1 && drawn.bottom() < l.footer.top();
}

} // namespace

Layout layoutFor(QSize client)
{
    double s = scaleFor(client);
    Layout l = layoutAt(client, s);
    // A pixel that rounding added here and there: a hair smaller until it fits.
    for (int tries = 0; tries < 20 && s < 1 && !whole(l, client); ++tries) {
        s -= 0.001;
        l = layoutAt(client, s);
    }
    return l;
}

} // namespace kiosklayout
