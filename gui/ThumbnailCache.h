// Pictures of frames drawn once and reused: a thumbnail is drawn into a pixmap the first time it is
// asked for at a size, and later paints only copy the pixmap. Views own one cache each.
//
// A picture is found again only under the same key: the frame's source, its index and the frame
// object, a fingerprint of its content (FrameFingerprint), the size, and the caller's generation.
// The fingerprint makes an edited frame miss by itself; callers Clear (or bump their generation)
// when sources are closed or reloaded, so that pictures of freed frames do not pile up.
//
// Threads: the user-interface thread only.
#pragma once

#include <QPixmap>

#include <cstdint>
#include <functional>
#include <unordered_map>

class QPainter;

namespace corva {
class TFrameObj;
}

namespace corva::gui {

// A hash of what a thumbnail shows of the frame: its points' positions, colours and blanking.
// Reading it costs a pass over the points, far less than drawing them. The frame must be loaded.
uint64_t FrameFingerprint(const TFrameObj& frame);

class TThumbnailCache {
public:
    struct TKey {
        const void* Source = nullptr;
        int32_t Index = 0;
        const void* Frame = nullptr;
        uint64_t Content = 0;
        int32_t Width = 0, Height = 0; // logical pixels
        uint64_t Generation = 0;
        bool operator==(const TKey&) const = default;
    };

    // At most capacity pictures are kept; past that the cache starts afresh, which a view
    // reaches only when it shows many more frames than fit on a screen.
    explicit TThumbnailCache(size_t capacity = 4096) : capacity_(capacity) {}

    // The picture of key at the device pixel ratio dpr. On a miss, draw paints it into a black
    // pixmap of key's size (logical coordinates from 0, 0).
    const QPixmap& Get(const TKey& key, qreal dpr, const std::function<void(QPainter&)>& draw);
    // Forgets the picture of key (its frame is being edited).
    void Forget(const TKey& key);
    void Clear();
    size_t Count() const { return map_.size(); }
    // Pictures drawn since the cache was made: what a test reads to see the cache at work.
    int64_t Drawn() const { return drawn_; }

private:
    struct THash {
        size_t operator()(const TKey& k) const noexcept;
    };
    struct TEntry {
        QPixmap Picture;
        qreal Ratio = 1;
    };
    size_t capacity_;
    std::unordered_map<TKey, TEntry, THash> map_;
    int64_t drawn_ = 0;
};

} // namespace corva::gui
