#include "cli/Framelists.h"

#include "editor/DisplayableObject.h"

namespace corva::cli {

namespace {
// The editor's documents are chosen by their own extension only (a folder name does not count).
bool IsFra(const std::string& file) {
    const std::string up = UpperAscii(file);
    return up.size() >= 4 && up.compare(up.size() - 4, 4, ".FRA") == 0;
}
} // namespace

TResult LoadFramelist(TAnim& anim, const std::string& file) {
    if (IsFra(file)) return LoadFraIntoAnim(file, anim);
    return anim.LoadFromFile(file);
}

TResult SaveFramelist(TAnim& anim, const std::string& file, const TWriteOptions& options) {
    if (options.TrueColor) anim.HasColorTable = true;
    if (options.IldaFormat >= 0) anim.IldaFormat = options.IldaFormat;
    if (IsFra(file)) return SaveAnimAsFra(anim, file);
    return anim.SaveToFile(file);
}

} // namespace corva::cli
