// The frame editor's model: its five layers, the list of scenes being edited, the current
// selection and the object clipboard, and opening a plain frame for editing. The tools and the
// canvas drive it from the user interface.
//
// Threads: user-interface thread only.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor/GRScene.h"

namespace corva {

class TDisplayableObject;
class TEditorController;

using TSceneList = std::vector<std::unique_ptr<TGRScene>>;

class TEditorProg {
public:
    TEditorProg();
    ~TEditorProg();
    TEditorProg(const TEditorProg&) = delete;
    TEditorProg& operator=(const TEditorProg&) = delete;

    // Undo files and scene copies go to this folder.
    void SetTempFolder(const std::string& folder) { TempFolder = folder; }

    TGRScene* CurrentScene();
    void InsertScenes(int32_t index, int32_t n);
    void SelectScene(int32_t index);
    void DeleteScene(int32_t index);
    void ClearScene(int32_t index);
    // Opens a plain frame for editing (see EditFrame in the scene list); the new or existing scene.
    TGRScene* EditFrame(TFrameObj* frame);

    void SelectLayer(int32_t index);
    TLayer* CurrentLayerPtr() { return &Layers[size_t(CurrentLayer)]; }

    // Clipboard: copies of the selected objects, kept until the next copy.
    void Copy();
    void Cut();
    void Paste();

    // An object is going away: drop every reference the editor holds to it.
    void Forget(const TGRObj* obj);
    void ClearSelection();
    void Select(TGRObj* obj);

    std::array<TLayer, 5> Layers;
    int32_t CurrentLayer = 0;
    std::shared_ptr<TSceneList> Scenes;
    int32_t SceneIndex = 0;
    TDisplayableObject* OwnSource = nullptr;
    std::string TempFolder = ".";
    TGRScreen Screen;
    std::unique_ptr<TGRGroup> Clipboard;
    std::vector<std::unique_ptr<TGRObj>> ClipboardObjects;
    std::unique_ptr<TGRGroup> Selection;
    TGRObj* Current = nullptr;
    std::optional<TRegion> Region;
    ILetterSource* Letters = nullptr;
    // Drawing colour of new objects.
    uint32_t DrawColor = 255;
    // The tools, the view and the commands of the editing surface (made with the editor).
    std::unique_ptr<TEditorController> Controller;
};

} // namespace corva
