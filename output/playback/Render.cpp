/*
 * Renders the show without real time. RecordOutput steps through the play range one instant at a
 * time: under the timeline's play-cycle guard it runs the pipeline in buffer-only mode, turns each
 * driver record into one frame point, and hands the frame to a sink. It then advances time by the
 * frame's emission count over the scan speed, scaled by FrameTimeFactor. The TAnim overload
 * gathers copies in its own sink and appends them only after success. TransferToDevice renders
 * each instant, or the editor frame once, with its own effect pass and blank jumps, and sends the
 * buffer with DrawFrame between StartShow and StopShow.
 */
#include "output/playback/Render.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/Error.h"
#include "core/Frame.h"
#include "core/Geometry.h"

namespace corva {

// Piecewise linear in n: 1.8 up to 100 emissions, falling to about 1.25 at 499, 1.15 at 1300 and
// about 1.02 at 1999, then a flat 1.0 from 2000 on.
double FrameTimeFactor(int64_t n) {
    if (n <= 100) return 1.8;
    if (n <= 499) return 1.8 - double(n - 100) / 400 * 0.55;
    if (n <= 1299) return 1.25 - double(n - 500) / 800 * 0.1;
    if (n <= 1999) return 1.15 - double(n - 1300) / 700 * 0.13;
    return 1.0;
}

TResult RecordOutput(TTimeline& timeline, const TRecordOptions& o, IRecordSink& sink) {
    auto pipeline = std::make_unique<TPipeline>();
    TPipeline& p = *pipeline;
    p.BufferOnly = true;
    p.SkipCorrection = !o.UseCorrection;
    p.DeviceRepeats = true;
    p.Config = o.Point;
    p.Config.ScanSpeed = o.ScanSpeed;
    p.Config.NoReturn = o.NoReturn;
    // Limit runs after the scan speed and NoReturn are overridden, so speed below is the limited
    // value.
    p.Config.Limit();
    const double speed = p.Config.ScanSpeed;

    TCollectLists lists;
    TFrameObj frame;
    double t = o.From;
    while (t < o.To) {
        // The abort flag is checked once per instant, before the guard is taken.
        if (o.Abort && o.Abort->load()) return TResult::Fail("", 0, "recording aborted");
        if (o.Progress)
            o.Progress(int(std::clamp<int64_t>(Nearest((t - o.From) * 100 / (o.To - o.From)), 0, 100)));
        {
            // The guard covers only collecting and walking; it is released before the sink sees
            // the frame.
            TTimeline::TPlayCycle guard(timeline);
            lists.Clear();
            timeline.CollectFrames(lists, o.SelectedOnly, t, nullptr);
            p.BeginCycle();
            // EffectLists and Offsets may be shorter than Frames; missing entries mean no effects
            // and offset 0.
            for (size_t i = 0; i < lists.Frames.size(); ++i)
                p.WalkFrame(nullptr, lists.Frames[i],
                            i < lists.EffectLists.size() ? &lists.EffectLists[i] : nullptr,
                            i < lists.Offsets.size() ? lists.Offsets[i] : 0, t);
            p.EndStandard();
        }
        // The frame keeps its room from one instant to the next.
        std::fill(frame.Points.begin(), frame.Points.begin() + frame.Count, TFramePoint{});
        frame.Count = 0;
        int64_t n = 0;
        for (int32_t i = 0; i < p.Count; ++i) {
            const TDriverPoint& d = p.Buffer[size_t(i)];
            frame.AddPoint(d.Intensity != 0 ? 1 : 0, d.Repeat, d.X, d.Y, d.Z, d.R, d.G, d.B, d.Intensity);
            // n counts emissions: each record plus its repeats.
            n += d.Repeat + 1;
        }
        // Five blank points of 15 repeats each add 80 emissions, so n is never zero and t always
        // advances.
        if (frame.Count < 100) {
            // Short frames get a dwell at the end so that the scanner settles before the next one.
            const float x = o.NoReturn ? float(p.LastX) : 2048.f, y = o.NoReturn ? float(p.LastY) : 2048.f;
            for (int k = 0; k < 5; ++k)
                frame.AddPoint(0, 15, x, y, 2048, 0, 0, 0, 0);
            n += 5 * 16;
        }
        // A failing sink ends the recording with its result; the frame is overwritten on the next
        // instant.
        if (TResult r = sink.Put(frame); !r) return r;
        // At 15000 pps with n = 1000, the factor is 1.1875; adding 0.02 and multiplying by
        // 100000/15000 gives about 8.05 ticks.
        t += (FrameTimeFactor(n) + 0.02) * 100.0 * double(n) / speed;
    }
    if (o.Progress) o.Progress(100);
    return TResult::Success();
}

TResult RecordOutput(TTimeline& timeline, const TRecordOptions& o, TAnim& out) {
    struct TAnimSink : IRecordSink {
        TAnim& Out;
        std::vector<std::unique_ptr<TFrameObj>> Recorded;
        explicit TAnimSink(TAnim& out) : Out(out) {}
        TResult Put(const TFrameObj& frame) override {
            // Each frame is copied into a new TFrameObj, because the recorder reuses its own.
            auto copy = std::make_unique<TFrameObj>(&Out);
            copy->Points.assign(frame.Points.begin(), frame.Points.begin() + frame.Count);
            copy->Count = frame.Count;
            Recorded.push_back(std::move(copy));
            return TResult::Success();
        }
    } sink(out);
    TResult r = RecordOutput(timeline, o, sink);
    if (!r) return r;
    // Frames are appended in recording order only after success, so a failure leaves out
    // unchanged.
    for (auto& f : sink.Recorded)
        out.InsertFrame(out.GetFrameCount(), std::move(f));
    return r;
}

namespace {

// The effects of a transfer: as for a laser, without the colour shift and the clock.
TBaseEffect* Transform(TEffectList* effects, const TFramePoint& point, TVector& v, TFramePoint& colour) {
    // The point starts with w = 1, and colour starts as the point's own values.
    v.SetXYZW(point.X, point.Y, point.Z, 1);
    colour = point;
    if (!effects || effects->Items.empty()) return nullptr;
    TEffect* first = effects->Items[0]->AsSceneEffect();
    for (size_t i = 0; i < effects->Items.size(); ++i) {
        TBaseEffect* e = effects->Items[i];
        // A leading scene effect shifts x by TextOffset before transforming and sets the intensity
        // from Brightness, clamped to 0..255.
        if (i == 0 && first) {
            v.SetX(v.X + float(first->TextOffset));
            e->TransformVector(v, v);
            colour.Intensity = uint8_t(std::clamp<int64_t>(Nearest(first->Brightness * 255), 0, 255));
            continue;
        }
        if (const TSingleEffect* single = e->AsSingle(); single && !IsActive(*single)) continue;
        e->TransformVector(v, v);
    }
    return effects->Items[0];
}

} // namespace

int32_t TransferToDevice(TTimeline* timeline, TLaserDevice* device, int32_t channel,
                         const TTransferOptions& o) {
    auto pipeline = std::make_unique<TPipeline>();
    TPipeline& p = *pipeline;
    p.BufferOnly = true;
    p.Config.ScanSpeed = o.ScanSpeed;
    p.Config.MaxDist = o.MaxDist;
    p.Config.Limit();
    const int32_t maxDist = p.Config.MaxDist;
    int32_t lastX = 2048, lastY = 2048;
    // Inserts blank points from the last position to the corrected target in n equal integer
    // steps. For example, dx = 1000 with maxDist 100 gives ten steps of 100; under two steps
    // nothing is written.
    auto jump = [&](int32_t toX, int32_t toY) {
        const TCorrected to = CorrectPoint(*p.Standard, false, toX, toY);
        const int64_t dx = int64_t(to.X) - lastX, dy = int64_t(to.Y) - lastY;
        const int64_t n = std::max(std::llabs(dx), std::llabs(dy)) / maxDist;
        if (n < 2) return;
        int64_t x = lastX, y = lastY;
        for (int64_t k = 1; k <= n; ++k) {
            x += dx / n, y += dy / n;
            p.WriteBlankPoint(nullptr, int32_t(x), int32_t(y), p.ShowBlankingLines, 0);
        }
        lastX = int32_t(x), lastY = int32_t(y);
    };
    if (device) device->StartShow(channel);
    TCollectLists lists;
    int32_t sent = 0;
    double t = o.From;
    // Mode 0 sends exactly one frame, the editor frame or an empty one, whatever the range.
    const bool once = o.Mode == 0;
    while (once ? sent == 0 : t < o.To) {
        if (o.Progress)
            o.Progress(o.To <= o.From
                           ? 100
                           : int(std::clamp<int64_t>(Nearest((t - o.From) * 100 / (o.To - o.From)), 0, 100)));
        // When taken, the guard lasts until the end of the iteration, so it is still held during
        // DrawFrame.
        std::optional<TTimeline::TPlayCycle> guard;
        lists.Clear();
        if (once) {
            if (o.EditorFrame) {
                lists.Frames.push_back(o.EditorFrame);
                lists.Offsets.push_back(0);
            }
        } else if (timeline) {
            guard.emplace(*timeline);
            timeline->CollectFrames(lists, o.SelectedOnly, t, nullptr);
        }
        p.BeginCycle();
        // Every frame starts from the centre, with a level point at its corrected position.
        lastX = lastY = 2048;
        const TCorrected centre = CorrectPoint(*p.Standard, false, 2048, 2048);
        p.WriteLevelPoint(nullptr, centre.X, centre.Y, 0, 0);
        for (size_t i = 0; i < lists.Frames.size(); ++i) {
            TFrameObj* f = lists.Frames[i];
            if (!f || !f->EnsureLoaded()) continue;
            TEffectList* effects = i < lists.EffectLists.size() ? &lists.EffectLists[i] : nullptr;
            if (effects && !effects->Items.empty()) {
                TEffect* first = effects->Items[0]->AsSceneEffect();
                // RenderForEffect may return a different frame; effects are prepared again if its
                // point count differs.
                if (first) first->TextOffset = lists.Offsets[i];
                effects->Prepare(f->Count, t);
                if (TFrameObj* own = p.RenderForEffect(f, first); own != f) {
                    if (own->Count != f->Count) effects->Prepare(own->Count, t);
                    f = own;
                }
            }
            // Every point of the frame goes out, its last one included.
            for (int32_t k = 0; k < f->Count; ++k) {
                const TFramePoint& point = f->Data()[k];
                TVector v;
                TFramePoint colour;
                PointContext().PointIndex = k;
                PointContext().PointCount = f->Count;
                TBaseEffect* effect = Transform(effects, point, v, colour);
                PointClipped = false;
                ClipToScreen(v);
                int32_t x = int32_t(Nearest(v.X)), y = int32_t(Nearest(v.Y));
                // The blank jump is made only before the first point of a frame that has effects.
                if (k == 0 && effect) jump(x, y);
                p.WriteFramePoint(nullptr, colour, colour, effect, x, y);
                lastX = x, lastY = y;
            }
        }
        // Each frame ends with a blank jump back to the centre and a level point there.
        jump(2048, 2048);
        p.WriteLevelPoint(nullptr, 2048, 2048, 0, 0);
        int64_t n = 0;
        for (int32_t i = 0; i < p.Count; ++i)
            n += p.Buffer[size_t(i)].Repeat + 1;
        if (device) device->DrawFrame(channel, p.Buffer.data(), p.Count);
        ++sent;
        // Unlike recording, no frame-time factor is applied: 1500 emissions at 15000 pps advance
        // 10 ticks.
        t += double(n) * 100.0 / p.Config.ScanSpeed;
    }
    if (device) {
        device->StopShow(channel);
        // A channel still started after StopShow records an error; the count of frames sent is
        // returned regardless.
        if (device->IsShowStarted(channel)) RecordError(62);
    }
    if (o.Progress) o.Progress(100);
    return sent;
}

} // namespace corva
