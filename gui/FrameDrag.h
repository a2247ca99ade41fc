// Frames dragged from the framelist view onto the timeline: the MIME type and its payload, the
// ASCII text "<sourceIndex> <firstFrame> <count>" (indices into the workspace's sources).
#pragma once

#include <QByteArray>
#include <QList>

inline constexpr char kFramesMimeType[] = "application/x-corva-frames";

inline QByteArray EncodeFrameDrag(int source, int first, int count) {
    return QByteArray::number(source) + ' ' + QByteArray::number(first) + ' ' + QByteArray::number(count);
}

inline bool DecodeFrameDrag(const QByteArray& data, int& source, int& first, int& count) {
    const QList<QByteArray> parts = data.trimmed().split(' ');
    if (parts.size() != 3) return false;
    bool ok[3] = {};
    const int s = parts[0].toInt(&ok[0]), f = parts[1].toInt(&ok[1]), c = parts[2].toInt(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || s < 0 || f < 0 || c < 1) return false;
    source = s, first = f, count = c;
    return true;
}
