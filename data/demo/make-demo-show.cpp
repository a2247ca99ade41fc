// Writes the demo show: three tracks on the demo framelist with a morph, fades and flashes, a
// scene that moves and one that spins, and effect tracks with rotation and sine.
//
//   make-demo-show OUT.shw DEMO.flc
//
// The show names its framelist "demo.flc", which the program finds beside the show.
#include <cstdio>
#include <memory>
#include <string>

#include "core/Anim.h"
#include "core/FrameSource.h"
#include "show/ShowFile.h"
#include "show/Timeline.h"

using namespace corva;

namespace {

class TDemoSource : public IFrameSource {
public:
    TFrameObj* GetFrame(int index) override { return Anim.GetFrame(index); }
    int GetFrameCount() override { return Anim.GetFrameCount(); }
    std::string GetFileName() const override { return "demo.flc"; }
    TAnim* GetFramelist() override { return &Anim; }
    TAnim Anim;
};

TScene* Scene(TTrack& track, TDemoSource& source, int32_t first, int32_t count, int32_t start,
              int32_t length) {
    TScene* s = track.AddScene(&source, first, start);
    s->SetFrameCount(count);
    s->SetLength(length);
    return s;
}

TEffectCollection* Collection(TTrack& track, int32_t start, int32_t length) {
    TEffectCollection* c = track.AddEffectTrack()->AddCollection();
    c->EffectScene->Start = start;
    c->EffectScene->SetLength(length);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-demo-show OUT.shw DEMO.flc\n");
        return 2;
    }
    TDemoSource source;
    if (TResult r = source.Anim.LoadFromFile(argv[2]); !r || source.Anim.GetFrameCount() == 0) {
        std::fprintf(stderr, "make-demo-show: cannot read %s\n", argv[2]);
        return 1;
    }
    const int32_t frames = source.Anim.GetFrameCount();
    TTimeline timeline;
    while (timeline.Tracks.size() < 3)
        timeline.AddTrack();
    TTrack& main = *timeline.Tracks[0];
    TTrack& second = *timeline.Tracks[1];
    TTrack& third = *timeline.Tracks[2];

    // Track 1: the frames fade in, play, and spin out; a sine bends them in the middle.
    TScene* intro = Scene(main, source, 0, frames, 0, 400);
    intro->Effect->FadeIn = 0.25;
    intro->Effect->FadeOut = 1;
    TScene* spin = Scene(main, source, 0, frames, 400, 600);
    spin->Effect->RotEnd[2] = 720;
    spin->Effect->SizeXEnd = spin->Effect->SizeYEnd = 0.4;
    spin->Effect->HueToEnd = 240;
    TEffectCollection* bend = Collection(main, 200, 400);
    bend->AddEffect(TSingleEffect::Create(TSingleEffectKind::Sinus, bend));

    // Track 2: a morph from the first frame to the last, then a flashing rainbow.
    TScene* morph = Scene(second, source, 0, 1, 300, 400);
    morph->SetKind(skMorph);
    morph->FirstFrame = 0;
    morph->LastFrame = frames - 1;
    morph->Effect->MoveXStart = -1000;
    morph->Effect->MoveXEnd = 1000;
    TScene* flash = Scene(second, source, frames > 1 ? 1 : 0, 1, 700, 300);
    flash->Effect->FlashOnFrom = flash->Effect->FlashOnTo = 3;
    flash->Effect->FlashOffFrom = flash->Effect->FlashOffTo = 3;
    flash->Effect->Recolour = TRecolour::Rainbow;

    // Track 3: a small copy that circles the centre under an effect-track rotation.
    TScene* orbit = Scene(third, source, 0, frames, 100, 800);
    orbit->Effect->SizeXStart = orbit->Effect->SizeYStart = 0.3;
    orbit->Effect->SizeXEnd = orbit->Effect->SizeYEnd = 0.3;
    orbit->Effect->MoveYStart = orbit->Effect->MoveYEnd = 1200;
    TEffectCollection* turn = Collection(third, 100, 800);
    auto* rotation = static_cast<TEffectRotation*>(
        turn->AddEffect(TSingleEffect::Create(TSingleEffectKind::Rotation, turn)));
    rotation->Axis = 2;
    rotation->EndAngle = 720;

    timeline.ShowRemark = "Corva demo show";
    TShowFile file(timeline);
    if (TResult r = file.SaveShow(argv[1]); !r) {
        std::fprintf(stderr, "make-demo-show: %s\n", r.Describe().c_str());
        return 1;
    }
    return 0;
}
