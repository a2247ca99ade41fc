/*
 * Computes a content fingerprint of a frame and keeps drawn thumbnail pixmaps keyed by TKey. Get
 * returns the stored pixmap when both the key and the device pixel ratio match; otherwise it
 * paints a fresh black pixmap through the caller's callback and stores it.
 */
#include "gui/ThumbnailCache.h"

#include <QPainter>

#include <algorithm>

#include "core/Frame.h"

namespace corva::gui {

uint64_t FrameFingerprint(const TFrameObj& frame) {
    // FNV-1a over the fields Draw reads, point by point.
    uint64_t h = 1469598103934665603ULL;
    auto add = [&h](const void* data, size_t n) {
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ULL;
    };
    // Count is clamped to Capacity so that a Count past the point array never reads beyond it, and
    // it is hashed first so that frames differing only in their number of points differ.
    const int32_t count = std::min<int32_t>(frame.Count, frame.Capacity());
    add(&count, sizeof count);
    for (int32_t i = 0; i < count; ++i) {
        const TFramePoint& p = frame.Points[size_t(i)];
        const float xy[2] = {p.X, p.Y};
        // Only these field values are fed to the hash, never the struct's raw bytes.
        const unsigned char rest[4] = {p.Status, p.R, p.G, p.B};
        add(xy, sizeof xy);
        add(rest, sizeof rest);
    }
    return h;
}

size_t TThumbnailCache::THash::operator()(const TKey& k) const noexcept {
    size_t h = std::hash<const void*>()(k.Source);
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<const void*>()(k.Frame));
    mix(size_t(uint32_t(k.Index)));
    mix(size_t(uint32_t(k.Width)) << 16 ^ size_t(uint32_t(k.Height)));
    mix(size_t(k.Generation));
    mix(size_t(k.Content));
    return h;
}

const QPixmap& TThumbnailCache::Get(const TKey& key, qreal dpr, const std::function<void(QPainter&)>& draw) {
    // A hit at another device pixel ratio falls through, and the redraw replaces that entry.
    if (auto it = map_.find(key); it != map_.end() && it->second.Ratio == dpr) return it->second.Picture;
    // The cache empties whole: at capacity 4096, a miss with 4096 entries leaves one entry
    // afterwards.
    if (map_.size() >= capacity_) map_.clear();
    // Rounded to device pixels: Width 100 at dpr 1.25 gives int(125.5) = 125.
    QPixmap picture(QSize(int(key.Width * dpr + 0.5), int(key.Height * dpr + 0.5)));
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::black);
    {
        QPainter p(&picture);
        draw(p);
    }
    ++drawn_;
    TEntry& e = map_[key];
    e.Picture = std::move(picture);
    e.Ratio = dpr;
    return e.Picture;
}

void TThumbnailCache::Forget(const TKey& key) { map_.erase(key); }

void TThumbnailCache::Clear() { map_.clear(); }

} // namespace corva::gui
