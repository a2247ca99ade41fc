#include "cli/Framelists.h"

namespace corva::cli {

TResult LoadFramelist(TAnim& anim, const std::string& file) { return anim.LoadFromFile(file); }

TResult SaveFramelist(TAnim& anim, const std::string& file, const TWriteOptions& options) {
    if (options.TrueColor) anim.HasColorTable = true;
    if (options.IldaFormat >= 0) anim.IldaFormat = options.IldaFormat;
    return anim.SaveToFile(file);
}

} // namespace corva::cli
