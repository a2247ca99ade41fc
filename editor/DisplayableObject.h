// Framesources: one framelist or editor document opened in a tab, and the editor's own .FRA
// document format.
//
// A source bound to the frame editor holds one editor scene per frame; its frames are the
// scenes' rendered output frames. Threads: the user-interface thread loads, saves and edits;
// other threads take frames with CopyFrame.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "core/Anim.h"
#include "core/Chunks.h"
#include "core/FrameSource.h"
#include "core/Result.h"
#include "editor/EditorProg.h"

namespace corva {

// Set while a show's frames are exported: saving then leaves FileName as it was.
bool& ExportMode();

class TDisplayableObject : public IFrameSource {
public:
    // With an editor the source is bound to it: the editor's own source when it has none yet,
    // else a source with its own scene list that the editor switches to.
    explicit TDisplayableObject(TEditorProg* editor = nullptr);
    ~TDisplayableObject() override;

    TFrameObj* GetFrame(int index) override;
    int GetFrameCount() override;
    std::string GetFileName() const override { return FileName; }
    TAnim* GetFramelist() override { return Framelist.get(); }
    bool CopyFrame(int index, TFrameObj& dest) override;
    TFrameObj* PlayFrame(int index, TFrameObj& snapshot) override;

    TResult Load(const std::string& file);
    // Reads a .FRA document held in memory; name is used in error messages.
    TResult ReadFraData(std::vector<uint8_t> bytes, const std::string& name);
    TResult Save(const std::string& file);
    void DrawFrame(int index, ICanvas& canvas, int width, int height, int left, int top, bool highlighted);
    void Activate();
    bool IsModified() const;
    bool Bound() const { return Editor != nullptr || !Scenes->empty(); }

    std::function<void(int)> Progress;
    TEditorProg* Editor = nullptr;
    std::shared_ptr<TSceneList> Scenes;
    std::string FileName;
    std::string SavedName;
    std::unique_ptr<TAnim> Framelist;
    int32_t TabIndex = 0;
    bool Modified = false;
    bool IldaTrueColor = false;
    std::array<TLayer, 5> Layers;
    int32_t CurrentLayer = 0;

private:
    TResult ReadFra(const std::string& file);
    TResult ReadFraFrom(TChunkReader& r, const std::string& file);
    TResult WriteFra(const std::string& file);
};

// A source for a framelist or editor document by its extension (.FLA, .FLX, .FLM, .FLC, .ILD,
// .FRA), bound to the editor and loaded; none for any other extension. A failed load gives none
// and its reason in *why.
std::unique_ptr<TDisplayableObject> OpenSource(const std::string& file, TEditorProg* editor,
                                               TResult* why = nullptr);

// The command line's view of .FRA documents: the rendered frames of a document into a plain
// framelist, and a plain framelist as a document of one native line per frame.
TResult LoadFraIntoAnim(const std::string& file, TAnim& anim);
TResult SaveAnimAsFra(TAnim& anim, const std::string& file);
// The same on a document's bytes in memory; name is what errors report.
TResult LoadFraBytesIntoAnim(std::vector<uint8_t> bytes, const std::string& name, TAnim& anim);
TResult SaveAnimAsFraBytes(TAnim& anim, const std::string& name, std::vector<uint8_t>& out);

} // namespace corva
