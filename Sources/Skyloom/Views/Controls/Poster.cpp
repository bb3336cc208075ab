// The poster item and its load.
#include "Skyloom/Views/Controls/Poster.hpp"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QQmlEngine>
#include <QTransform>

#include <algorithm>

#include "Platform/Concurrency/Cancellation.hpp"
#include "Skyloom/MediaStore/MediaStore.hpp"
#include "Skyloom/MediaStore/PosterCache.hpp"
#include "Skyloom/Model/AppModel.hpp"
#include "Skyloom/Views/Design/Design.hpp"
#include "Skyloom/Views/Design/SymbolTable.hpp"
#include "Skyloom/Views/Design/TextSize.hpp"
#include "Skyloom/Views/Support/FrameWait.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "Skyloom/Views/Support/ViewTask.hpp"
#include "WallpaperCore/Support/Url.hpp"

namespace vividra {

QRectF poster::cropRect(QSizeF source, QSizeF target) {
    if (source.isEmpty() || target.isEmpty()) return {};
    // This is a cover crop: a centred part of the source with the target's aspect ratio. Example:
    // source 1600x900, target 300x300 gives scale max(0.1875, 0.333) = 0.333. The shown part is
    // 900x900 at (350, 0).
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF shown(target.width() / scale, target.height() / scale);
    return {QPointF((source.width() - shown.width()) / 2, (source.height() - shown.height()) / 2), shown};
}

QCoro::Task<std::optional<QImage>> poster::load(MediaStore* store, QUrl url, std::stop_token stop) {
    std::filesystem::path file;
    // A local file is read directly. Any other URL is parsed and resolved through the store. An
    // unparsable URL, or no store, gives no image.
    if (url.isLocalFile()) {
        file = url.toLocalFile().toStdString();
    } else {
        const std::optional<Url> remote = Url::parse(url.toString(QUrl::FullyEncoded).toStdString());
        if (!remote || !store) co_return std::nullopt;
        try {
            file = co_await store->resolvePoster(*remote, true, stop);
        } catch (const platform::Cancelled&) {
            // Cancellation is passed on, so the run ends as cancelled rather than showing the
            // placeholder.
            throw;
        } catch (const std::exception&) {
            // Not in the catalogue, a failed download or check: the placeholder.
            co_return std::nullopt;
        }
    }
    // Checked again after resolving, so a stop during the resolve does not go on to read the
    // image.
    if (stop.stop_requested()) throw platform::Cancelled();
    co_return co_await PosterCache::shared().imageAsync(std::move(file));
}

// `task_` has this item as its parent, so it is destroyed with the item.
Poster::Poster(QQuickItem* parent) : QQuickPaintedItem(parent), task_(new ViewTask(this)) {
    setFlag(ItemHasContents, true);
    // With an implicit size of 0, the poster takes only the size its layout or bindings give it.
    setImplicitSize(0, 0);
    connect(task_, &ViewTask::resultChanged, this, &Poster::takeResult);
    connect(task_, &ViewTask::runningChanged, this, &Poster::loadingChanged);
    // `paint` reads width and height, so a resize repaints.
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

Poster::~Poster() = default;

bool Poster::loading() const { return task_->running(); }

void Poster::setRadius(qreal radius) {
    radius = std::max<qreal>(radius, 0);
    // A negative radius is clamped to 0. The +1 on both sides lets `qFuzzyCompare` also work when
    // a value is 0.
    if (qFuzzyCompare(radius + 1, radius_ + 1)) return;
    radius_ = radius;
    emit radiusChanged();
    update();
}

void Poster::setShade(bool shade) {
    if (shade == shade_) return;
    shade_ = shade;
    emit shadeChanged();
    update();
}

void Poster::setUrl(const QUrl& url) {
    if (url == url_) return;
    url_ = url;
    emit urlChanged();
    // The work is rebuilt so it captures the new URL.
    giveWork();
    // The path is the load's identity: another host or query with the same path keeps it.
    task_->setKey(url.path());
}

void Poster::giveWork() {
    // Before `componentComplete` sets `context_`, the store is null, so a remote URL would give
    // the placeholder.
    MediaStore* store = context_ ? &context_->model().media() : nullptr;
    // The work is a plain function of values: the run owns what it uses. On a shown page
    // it starts once the frame that shows the new address is taken in, so that a page
    // rebinding its cards does not hand out their loads first.
    task_->setWork([store, url = url_, item = QPointer<QQuickItem>(this)](QVariant, std::stop_token stop) {
        // The coroutine lambda captures nothing. Its parameters are copied into the coroutine
        // frame, so they outlive the closure passed to `setWork`.
        return [](MediaStore* store, QUrl url, QPointer<QQuickItem> item, std::stop_token stop) -> QCoro::Task<QVariant> {
            co_await frameWait::NextFrame{std::move(item)};
            if (stop.stop_requested()) throw platform::Cancelled();
            std::optional<QImage> image = co_await poster::load(store, std::move(url), std::move(stop));
            // No image gives a null `QVariant`, which `takeResult` turns into a null image, the
            // placeholder.
            co_return image ? QVariant::fromValue(*image) : QVariant();
        }(store, url, item, std::move(stop));
    });
}

void Poster::componentComplete() {
    QQuickPaintedItem::componentComplete();
    if (QQmlEngine* engine = qmlEngine(this)) {
        // Without an engine, `context_` stays null: no store for remote loads and no placeholder
        // glyph.
        context_ = &ViewContext::of(engine);
        connect(&context_->design(), &Design::lookChanged, this, [this] { update(); });
        connect(&context_->textSize(), &TextSize::stepChanged, this, [this] { update(); });
    }
    // The work is rebuilt now that the context, and with it the store, is known; only then is the
    // task started.
    giveWork();
    task_->start();
}

void Poster::takeResult() {
    const QVariant result = task_->result();
    const bool had = hasImage();
    // Any result that is not an image clears the image.
    image_ = result.canConvert<QImage>() ? result.value<QImage>() : QImage();
    // The placeholder staying needs no new painting.
    if (!had && !hasImage()) return;
    update();
    // Reached whenever an image arrived, went away or was replaced.
    emit imageChanged();
}

namespace {

// Fills the whole of `bounds`, or its rounded rectangle (antialiased), with `brush`.
void fillRounded(QPainter* painter, const QRectF& bounds, qreal corner, const QBrush& brush) {
    // Without a corner the fill is a plain rectangle, with no antialiasing.
    if (corner <= 0) return painter->fillRect(bounds, brush);
    // Saving and restoring keeps the pen, brush and render hint from leaking into later painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(brush);
    painter->drawRoundedRect(bounds, corner, corner);
    painter->restore();
}

}  // namespace

void Poster::paint(QPainter* painter) {
    const QRectF bounds(0, 0, width(), height());
    // The corner is capped at half the shorter side. Example: radius 20 on a 30x100 item gives 15.
    const qreal corner = std::min({radius_, bounds.width() / 2, bounds.height() / 2});
    paintContent(painter, bounds, corner);
    if (!shade_ || bounds.isEmpty()) return;
    // Clear down to the middle, then darker to the bottom edge.
    QLinearGradient shade(0, bounds.height() / 2, 0, bounds.height());
    const QColor dark = qtColor(designTokens::OnMedia::titleShade());
    // The same colour with alpha 0 at the middle, so the shade fades in toward the bottom.
    shade.setColorAt(0, QColor(dark.red(), dark.green(), dark.blue(), 0));
    shade.setColorAt(1, dark);
    fillRounded(painter, bounds, corner, shade);
}

void Poster::paintContent(QPainter* painter, const QRectF& bounds, qreal corner) {
    // An opaque picture covers the placeholder wholly; drawing that too would only tint
    // the rounded edge.
    if (image_.isNull() || image_.hasAlphaChannel() || corner <= 0)
        fillRounded(painter, bounds, corner, qtColor(designTokens::OnMedia::placeholder()));
    if (!image_.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF crop = poster::cropRect(image_.size(), bounds.size());
        // Square corners: `drawImage` scales the crop of the source straight into the bounds.
        if (corner <= 0) {
            painter->drawImage(bounds, image_, crop);
            return;
        }
        // An empty crop would divide by zero in the scale below.
        if (crop.isEmpty()) return;
        QBrush picture(image_);
        QTransform toItem;
        toItem.scale(bounds.width() / crop.width(), bounds.height() / crop.height());
        // The transform maps the crop onto the item. Translating after scaling gives p → scale *
        // (p - crop.topLeft). Example: crop (350, 0, 900, 900) into 300x300 sends x = 350 to 0 and
        // x = 1250 to 300.
        toItem.translate(-crop.x(), -crop.y());
        picture.setTransform(toItem);
        fillRounded(painter, bounds, corner, picture);
        return;
    }
    // The glyph needs the context for its size and colour, and appears only when the symbol table
    // has "photo".
    if (!context_) return;
    const std::optional<char32_t> glyph = symbolTable::codePoint("photo");
    if (!glyph) return;
    QFont font(QString::fromUtf8(symbolTable::fontFamily.data(), symbolTable::fontFamily.size()));
    // 24 is scaled by the current text step, so the glyph follows the variant's text size; it is
    // rounded to whole pixels.
    font.setPixelSize(qRound(context_->textSize().scaled(24, context_->textSize().step())));
    painter->setFont(font);
    painter->setPen(context_->design().faint());
    painter->drawText(bounds, Qt::AlignCenter, QString::fromUcs4(&*glyph, 1));
}

}  // namespace vividra
