// What a scene or the live player needs of an open framelist: its frames by index.
//
// Implemented by the framesources of the editor library; the show model only sees this interface.
#pragma once

#include <string>

namespace corva {

class TFrameObj;
class TAnim;

class IFrameSource {
public:
    virtual ~IFrameSource() = default;
    IFrameSource() = default;
    IFrameSource(const IFrameSource&) = delete;
    IFrameSource& operator=(const IFrameSource&) = delete;

    // Frame i (loaded and rendered first when needed), or none when i is out of range.
    virtual TFrameObj* GetFrame(int index) = 0;
    virtual int GetFrameCount() = 0;
    // The file the source was loaded from or saved to ("Editor" for the editor's own document).
    virtual std::string GetFileName() const = 0;
    // The plain framelist behind the source, when there is one.
    virtual TAnim* GetFramelist() = 0;
    // Copies frame i into dest (keeping dest's storage when it is large enough); false when i is
    // out of range. Safe on any thread while the user-interface thread edits the source: frames
    // that are rendered from an editor scene are rendered and copied under the scene's lock.
    virtual bool CopyFrame(int index, TFrameObj& dest);
    // Frame i for the play cycle, or none when i is out of range. A frame that the user-interface
    // thread may render again while it is walked is copied into snapshot (which keeps its Render
    // procedure and SourceScene, so the cycle can render it again); any other is returned itself.
    virtual TFrameObj* PlayFrame(int index, TFrameObj& snapshot) { (void)snapshot; return GetFrame(index); }
};

} // namespace corva
