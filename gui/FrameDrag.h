// The drag of frames from the framelist view to the timeline: MIME type and payload, shared by the
// side that starts the drag and the side that takes the drop. The payload is ASCII
// "<sourceIndex> <firstFrame> <count>" (decimal, one blank between), indices into the workspace's
// sources.
#pragma once

#include <QByteArray>
#include <QList>

namespace corva::gui {

inline constexpr char kFramesMimeType[] = "application/x-corva-frames";

inline QByteArray EncodeFrameDrag(int source, int first, int count) {
    return QByteArray::number(source) + ' ' + QByteArray::number(first) + ' ' + QByteArray::number(count);
}

// False for anything but three decimal numbers with a source and a first frame of at least 0 and
// a count of at least 1; the outputs are then untouched. The numbers are still to be checked
// against the sources, which may have changed since the drag began.
inline bool DecodeFrameDrag(const QByteArray& data, int& source, int& first, int& count) {
    if (data.size() > 64) return false;
    const QList<QByteArray> parts = data.split(' ');
    if (parts.size() != 3) return false;
    int values[3];
    for (int i = 0; i < 3; ++i) {
        const QByteArray& p = parts[i];
        if (p.isEmpty() || p.size() > 10) return false;
        for (char c : p)
            if (c < '0' || c > '9') return false;
        bool ok = false;
        values[i] = p.toInt(&ok);
        if (!ok) return false;
    }
    if (values[2] < 1) return false;
    source = values[0];
    first = values[1];
    count = values[2];
    return true;
}

} // namespace corva::gui
